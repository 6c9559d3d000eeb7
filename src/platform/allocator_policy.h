#pragma once

// Makes large freed blocks go back to the system at once, so a screenshot's image-sized buffers
// do not stay resident until the next one. Call first thing in main, before any thread starts.
void returnLargeBlocksWhenFreed();
