// assimp reads a document in a child process of its own. Debian's build
// of it keeps its assertions, which end the process on malformed
// documents, and some such documents make it read through null pointers
// or allocate without end: the engine must survive all of that, so the
// child reads with limits on its memory and time, hands the model back as
// bytes and ends; whatever becomes of it, the caller gets a model.
#pragma once

#include <memory>

#include "ColladaDocument.h"
#include "ColladaModel.h"

// The document's model as the child read it; an empty model when the
// child failed, was stopped or handed back something unusable.
std::unique_ptr<ColladaModel> ImportInChildProcess(const ColladaDocument& document);
