// Walks over types that a text can make cyclic (%T = type { ptr, %T }) or
// exponentially shared (%D1 = type { %D0, %D0 }): each type is visited once,
// from an explicit worklist, so no text can make the walk deep or long.
#pragma once

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/DenseSet.h>
#include <llvm/ADT/FunctionExtras.h>

#include <utility>

namespace llvm {
class Type;
}

namespace vorbel {

// Structural equality: each text gets its own copies of named types, so two
// of them match when their shapes do. Pairs once proven equal are kept, so
// many comparisons of the same big types cost one walk.
class ShapeComparer {
public:
    bool same(llvm::Type* a, llvm::Type* b);

private:
    llvm::DenseSet<std::pair<llvm::Type*, llvm::Type*>> provenEqual;
};

bool sameShape(llvm::Type* a, llvm::Type* b);

// Whether a type or any type inside it (elements, fields, parameters and
// result) satisfies `test`. Answers are remembered across queries.
class TypeSearch {
public:
    explicit TypeSearch(llvm::unique_function<bool(llvm::Type*)> test) : test(std::move(test)) {}
    bool foundIn(llvm::Type* root);

private:
    llvm::unique_function<bool(llvm::Type*)> test;
    llvm::DenseMap<llvm::Type*, bool> known;
};

// Whether a type holds itself by value (%rec = type { ptr, %rec }), through
// fields, elements and lanes, not pointers. LLVM itself recurses for ever on
// such types in several places (isSized without a visited set, layouts).
class SelfContainment {
public:
    bool holdsItself(llvm::Type* root);

private:
    llvm::DenseMap<llvm::Type*, bool> known;
};

} // namespace vorbel
