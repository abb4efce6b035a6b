// An older driver module for the settings-size tests: only its file name and
// version resource matter.
extern "C" __declspec(dllexport) int OldModuleMarker() { return 1; }
