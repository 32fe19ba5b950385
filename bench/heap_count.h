// Counts the heap allocations of this program: linking heap_count.cpp
// replaces the global operator new.
#pragma once

#include <cstdint>

std::uint64_t heap_allocations();
