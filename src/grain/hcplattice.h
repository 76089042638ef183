// Close-packed layer stacks with any layer sequence and stacking faults.
#pragma once
