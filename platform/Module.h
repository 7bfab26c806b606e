// Shared libraries that lie beside the program and are loaded only when first needed, so
// that a job which never needs one does not pay for loading it and what it links.
#pragma once
#include <string>

namespace platform {

// Loads the library fileName from the program's folder (once; it stays loaded for the life of
// the process) and returns the address of its symbol; null, with the reason in error, when
// the library cannot be loaded or lacks the symbol.
void* FindModuleSymbol(const std::string& fileName, const char* symbol, std::string& error);

// For tests: the folder FindModuleSymbol loads from instead of the program's folder (empty:
// the program's folder again). Only libraries not loaded yet are affected.
void SetModuleFolder(const std::string& folder);

} // namespace platform
