// Pieces that the list, set and dictionary operations share: the absent-function check and the try-map loop.
#pragma once

#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/values/Error.h"

namespace detail {

// Raises the parameter-assertion exception with condition "block" when the function is absent.
template <class Block> void requireBlock(const Block& block, const char* method, const char* file, int line) {
  if (!block)
    raiseParameterAssertion("block", method, file, line);
}

// Adds block(element) to `result` for every element of `source`; the first absent result stops the loop, passes the
// function's error on and gives nullptr.
template <class Result, class Source, class Block>
Ref<Result> tryMapInto(Ref<Result> result, const Source& source, const Block& block, Ref<Error>* error) {
  for (const Id& element : source) {
    Ref<Error> blockError;
    Id mapped = block(element, &blockError);
    if (!mapped) {
      setError(error, std::move(blockError));
      return nullptr;
    }
    result->addObject(mapped);
  }
  return result;
}

} // namespace detail
