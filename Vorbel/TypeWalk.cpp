#include "TypeWalk.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/DerivedTypes.h>

namespace vorbel {

namespace {
// Whether two types agree on everything but the types they contain.
bool sameNode(llvm::Type* a, llvm::Type* b)
{
    if (a->getTypeID() != b->getTypeID()) return false;
    if (auto* sa = llvm::dyn_cast<llvm::StructType>(a)) {
        auto* sb = llvm::cast<llvm::StructType>(b);
        if (sa->isOpaque() || sb->isOpaque()) return sa->isOpaque() && sb->isOpaque();
        return sa->isPacked() == sb->isPacked() && sa->getNumElements() == sb->getNumElements();
    }
    if (auto* aa = llvm::dyn_cast<llvm::ArrayType>(a))
        return aa->getNumElements() == llvm::cast<llvm::ArrayType>(b)->getNumElements();
    if (auto* va = llvm::dyn_cast<llvm::VectorType>(a))
        return va->getElementCount() == llvm::cast<llvm::VectorType>(b)->getElementCount();
    if (auto* fa = llvm::dyn_cast<llvm::FunctionType>(a)) {
        auto* fb = llvm::cast<llvm::FunctionType>(b);
        return fa->isVarArg() == fb->isVarArg() && fa->getNumParams() == fb->getNumParams();
    }
    return false; // other types are uniqued: equal only when identical
}
} // namespace

bool ShapeComparer::same(llvm::Type* a, llvm::Type* b)
{
    // Pairs met again are assumed equal: a cycle that finds no difference
    // is equal, which is what makes recursive types comparable at all.
    llvm::DenseSet<std::pair<llvm::Type*, llvm::Type*>> seen;
    llvm::SmallVector<std::pair<llvm::Type*, llvm::Type*>, 16> pending{{a, b}};
    while (!pending.empty()) {
        auto [x, y] = pending.pop_back_val();
        if (x == y || provenEqual.contains({x, y}) || !seen.insert({x, y}).second) continue;
        if (!sameNode(x, y)) return false;
        for (unsigned i = 0, n = x->getNumContainedTypes(); i < n; ++i)
            pending.push_back({x->getContainedType(i), y->getContainedType(i)});
    }
    provenEqual.insert(seen.begin(), seen.end());
    return true;
}

bool sameShape(llvm::Type* a, llvm::Type* b) { return ShapeComparer().same(a, b); }

bool TypeSearch::foundIn(llvm::Type* root)
{
    if (auto it = known.find(root); it != known.end()) return it->second;
    llvm::SmallVector<llvm::Type*, 16> visited;
    llvm::SmallVector<llvm::Type*, 16> pending{root};
    llvm::DenseSet<llvm::Type*> queued{root};
    while (!pending.empty()) {
        llvm::Type* type = pending.pop_back_val();
        visited.push_back(type);
        auto it = known.find(type);
        if (it != known.end() && !it->second) continue;
        if ((it != known.end() && it->second) || test(type)) {
            known[root] = true;
            return true;
        }
        for (llvm::Type* inner : type->subtypes())
            if (queued.insert(inner).second) pending.push_back(inner);
    }
    // Nothing reachable from the root matched, so nothing reachable from
    // any visited type can match either.
    for (llvm::Type* type : visited) known[type] = false;
    return false;
}

bool SelfContainment::holdsItself(llvm::Type* root)
{
    if (auto it = known.find(root); it != known.end()) return it->second;
    // Depth first with an explicit stack; a type met again while it is still
    // on the path closes a cycle.
    enum class State { OnPath, Done };
    llvm::DenseMap<llvm::Type*, State> state;
    llvm::SmallVector<std::pair<llvm::Type*, unsigned>, 16> path{{root, 0}};
    state[root] = State::OnPath;
    while (!path.empty()) {
        auto& [type, next] = path.back();
        if (next == type->getNumContainedTypes() || type->isFunctionTy()) {
            state[type] = State::Done;
            path.pop_back();
            continue;
        }
        llvm::Type* inner = type->getContainedType(next++);
        if (auto it = known.find(inner); it != known.end()) {
            if (it->second) return known[root] = true;
            continue;
        }
        auto [it, fresh] = state.try_emplace(inner, State::OnPath);
        if (!fresh) {
            if (it->second == State::OnPath) return known[root] = true;
            continue;
        }
        path.push_back({inner, 0});
    }
    for (auto& entry : state) known[entry.first] = false;
    return false;
}

} // namespace vorbel
