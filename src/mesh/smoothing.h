#pragma once
// Smoothing: Laplacian relaxation and Loop subdivision.

#include "mesh/laplacian_smoothing.h"
#include "mesh/loop_subdivision.h"
