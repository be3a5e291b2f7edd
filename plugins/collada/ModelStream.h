// A model as bytes, for handing it from the process that read it to the
// one that uses it. Both ends are this module's build: the bytes are no
// stored format, but the reading end still trusts nothing in them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ColladaModel.h"

std::string WriteModel(const ColladaModel& model);
// The same into `out` (its former content replaced, its room kept).
void WriteModel(const ColladaModel& model, std::string& out);

// The model the bytes hold, published with `upAxis`; null when they are
// cut short, hold a model that breaks a promise of the interface, or one
// whose memory would pass `budget` bytes. The budget is checked at every
// count, before anything is made for it: each element counts the memory it
// takes (a node, geometry or material record, an array's values, a name's
// characters). `overBudget`, when given, tells whether the budget refused
// the model.
std::unique_ptr<ColladaModel> ReadModel(std::string_view bytes, int32_t upAxis, uint64_t budget = UINT64_MAX,
                                        bool* overBudget = nullptr);
