// Supersphere shapes (cubic, octahedral, dodecahedral, polyhedral) that cut a grain.
#pragma once
