/*
 * Holds either a value of T or an error of E, built implicitly from a T or from the Unexpected
 * that unexpected() makes, so a function can return either directly. Callers test has_value or the
 * bool conversion first; the accessors only assert. VESPER_TRY uses a statement expression, a GCC
 * and Clang extension, to return the error or yield the value.
 */
#pragma once
// A value or an error, in the style of std::expected (C++23).
#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace vesper {

template <class E>
class Unexpected {
public:
    explicit Unexpected(E e) : m_error(std::move(e)) {}
    E& error() & { return m_error; }
    E&& error() && { return std::move(m_error); }

private:
    E m_error;
};

// The argument is decayed, so unexpected("too long") gives Unexpected<const char*>, which an
// Expected with a std::string error turns into a string through its template constructor.
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) { return Unexpected<std::decay_t<E>>(std::forward<E>(e)); }

template <class T, class E>
class [[nodiscard]] Expected {
public:
    // Not explicit, so a plain return of a T succeeds; with T and E both std::string, an error
    // must go through unexpected.
    Expected(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    template <class U>
    Expected(Unexpected<U> e) : m_data(std::in_place_index<1>, std::move(e).error()) {}

    bool has_value() const { return m_data.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { assert(has_value()); return std::get<0>(m_data); }
    const T& value() const& { assert(has_value()); return std::get<0>(m_data); }
    // The rvalue overloads move the content out, leaving the Expected holding a moved-from value.
    T&& value() && { assert(has_value()); return std::get<0>(std::move(m_data)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { assert(!has_value()); return std::get<1>(m_data); }
    const E& error() const& { assert(!has_value()); return std::get<1>(m_data); }
    E&& error() && { assert(!has_value()); return std::get<1>(std::move(m_data)); }

private:
    std::variant<T, E> m_data;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
public:
    // Default construction means success, which is why return {}; reports success.
    Expected() = default;
    template <class U>
    Expected(Unexpected<U> e) : m_error(std::move(e).error()), m_failed(true) {}

    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    void value() const { assert(has_value()); }

    E& error() & { assert(m_failed); return m_error; }
    const E& error() const& { assert(m_failed); return m_error; }
    E&& error() && { assert(m_failed); return std::move(m_error); }

private:
    // E must be default-constructible, since the success state still holds one.
    E m_error{};
    bool m_failed = false;
};

} // namespace vesper

// Returns the error of a failed Expected from the enclosing function.
#define VESPER_TRY(expr)                                               \
    ({                                                                 \
        auto _vesper_try = (expr);                                     \
        if (!_vesper_try.has_value())                                  \
            return ::vesper::unexpected(std::move(_vesper_try).error()); \
        std::move(_vesper_try).value();                                \
    })
