// Interpreter state changed for a scope and put back when it ends.
#pragma once

#include <utility>

#include "core/node.h"

namespace brivel {

// Puts a variable back as it was when the scope ends, however it ends; given
// a value, it also sets the variable to it for the scope.
//     Saved events(vm.session.EventsEnabled, false);
template <class T> class Saved {
public:
    explicit Saved(T& var) : var_(var), old_(var) {}
    Saved(T& var, T value) : var_(var), old_(var) { var_ = std::move(value); }
    ~Saved() { var_ = old_; }
    Saved(const Saved&) = delete;
    Saved& operator=(const Saved&) = delete;
    const T& old() const { return old_; }

private:
    T& var_;
    T old_;
};

// The same for a counted register: the old value is held while it is away.
class SavedNode {
public:
    explicit SavedNode(Node*& var) : var_(var), old_(ref(var)) {}
    ~SavedNode() {
        assign(var_, old_);
        deref(old_);
    }
    SavedNode(const SavedNode&) = delete;
    SavedNode& operator=(const SavedNode&) = delete;

private:
    Node*& var_;
    Node* old_;
};

} // namespace brivel
