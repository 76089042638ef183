// Grains built from a user-defined unit cell (the ucp sub-block).
#pragma once
