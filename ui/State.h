#pragma once

#include "ui/Property.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace ui {

// A unit-level variable that handlers share. Reading it is noted as a read, and assigning a new
// value as a change, so that a timer whose handler uses it sleeps and wakes as it should.
template <class T>
class State {
public:
    State() = default;
    State(T value) : m_value(std::move(value)) {}
    State(const State&) = delete;

    State& operator=(const T& value)
    {
        assign(this, m_value, value, "a unit-level variable");
        return *this;
    }
    State& operator=(const State& other) { return *this = other.get(); }

    const T& get() const
    {
        noteRead(this);
        return m_value;
    }
    operator const T&() const { return get(); }

    State& operator+=(const T& d) { return *this = get() + d; }
    State& operator-=(const T& d) { return *this = get() - d; }
    State& operator++() { return *this = get() + 1; }
    State& operator--() { return *this = get() - 1; }
    T operator++(int)
    {
        const T old = get();
        *this = old + 1;
        return old;
    }

    // One element of an array held as state, read or assigned in place: playlist[n] = path.
    class Element {
    public:
        Element(State& s, std::size_t i) : m_state(s), m_index(i) {}
        operator const auto&() const { return m_state.get()[m_index]; }
        Element& operator=(const auto& value)
        {
            assign(&m_state, m_state.m_value[m_index], value, "a unit-level variable");
            return *this;
        }

    private:
        State& m_state;
        std::size_t m_index;
    };
    Element operator[](std::size_t i) { return Element(*this, i); }
    const auto& operator[](std::size_t i) const { return get()[i]; }

    friend bool operator==(const State& a, const T& b) { return a.get() == b; }

private:
    T m_value{};
};

} // namespace ui
