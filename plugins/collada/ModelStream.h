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
// cut short or hold a model that breaks a promise of the interface.
std::unique_ptr<ColladaModel> ReadModel(std::string_view bytes, int32_t upAxis);
