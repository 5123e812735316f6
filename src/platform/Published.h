#pragma once

#include <utility>

namespace pevrix {

// Gives a field its new value; false, and nothing done, when it already holds it.
template <typename Field, typename Value> bool assign(Field &field, Value &&value) {
    if (field == value) return false;
    field = std::forward<Value>(value);
    return true;
}

// A model's published property takes a new value: the property's own signal (when it has one),
// then the model's `changed`, which views re-render from. An equal value tells no one.
template <typename Model, typename Field, typename Value>
bool publish(Model &model, Field &field, Value &&value, void (Model::*notify)() = nullptr) {
    if (!assign(field, std::forward<Value>(value))) return false;
    if (notify) emit(model.*notify)();
    emit model.changed();
    return true;
}

} // namespace pevrix
