// Reading a record of the pdh, avepdh and mergepdh blocks: the helpers live in
// the block frame that every block shares.
#pragma once
#include "script/blockframe.h"

using Script::expandedValue;
using Script::valueOf;
