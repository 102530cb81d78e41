// The ZorlibApi of the program: every call goes to the export of libZorlib.so with its name.
#pragma once

#include "cli/zorlib_api.h"

namespace qz::cli {

ZorlibApi& LinkedZorlib();

}  // namespace qz::cli
