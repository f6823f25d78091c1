#pragma once

#include "building/design_kind.h"
#include "building/func_multi.h"
#include "tools/log.h"

#include <string_view>

namespace bv {

// Imports a design held in memory (an upload) as ImportBuildingFile imports
// a file, without drawing it: the importer of the kind (Txt or Uoa) reads the
// bytes into building, its lines go to the log, and "Hotovo." ends a
// successful import. A kind of None adds "Soubor nelze otevřít !!!". True when
// the design was imported.
bool ImportDesignBytes(std::string_view bytes, DesignKind kind, BuildingBuffer& building, Log& log);

} // namespace bv
