// Another library that the linked host links: an exit handler of its own that takes 50 ms once
// armed, during which the host's other threads go on calling.
#pragma once

extern "C" __attribute__((visibility("default"))) void ArmSlowExit();
