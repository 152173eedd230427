#pragma once
// Start-up and shut-down of the primitive library as a whole: the two
// loaders, then the five tables, and the reverse. Called on the main thread
// before any component exists and after the last one is gone. Each step is
// guarded, so a second start-up is a no-op.

void StartPrimitiveLibrary();
void StopPrimitiveLibrary();

// Test support: unloads what is loaded and returns every unit and table to
// its state before start-up, so a test can start again with another loader.
void ResetPrimitiveLibraryForTesting();
