/* Another library of a host with Q7_BLOCK_BYTES of initial-exec thread-local variables: loaded with
 * dlopen, it takes that much of the room the C library keeps for such blocks, or fails to load. */
__attribute__((tls_model("initial-exec"))) __thread char q7_block[Q7_BLOCK_BYTES];

__attribute__((visibility("default"))) char* q7_block_touch(void) {
  q7_block[Q7_BLOCK_BYTES - 1] = 1;
  return q7_block;
}
