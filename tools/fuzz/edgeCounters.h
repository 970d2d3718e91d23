// The fuzzer's view of its own coverage feedback: libFuzzer clears the edge
// counters before each input and reads them after it.
#pragma once

// Forgets the edges the current input has covered so far: what runs before
// this call counts as none of the input's coverage.
void forgetEdgesSoFar();
