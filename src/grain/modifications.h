// Grain modifications: core-shell strain, vacancies, removal of weakly bonded atoms, rescaling, Gaussian displacement.
#pragma once
