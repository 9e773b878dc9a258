// The engine's test programs load GoogleTest with the engine's own set (CMakeLists.txt).
#pragma once

#include "engine_pch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
