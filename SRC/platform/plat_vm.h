/*
** plat_vm.h -- large reservations: those of PLAT_VM_LARGE bytes or more may
** be backed by large pages of PLAT_VM_BLOCK bytes where whole aligned
** blocks of them are committed.
*/
#pragma once
#include <cstddef>

constexpr size_t PLAT_VM_BLOCK = 2u << 20;
constexpr size_t PLAT_VM_LARGE = 4u << 20;
