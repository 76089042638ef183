// Grain files: the parameter header and the atom-list writers.
#pragma once
