// The named members of a kernel table, listed once beside the table: the tests walk the list
// at every kernel level, and static checks hold the list to the table (as many entries as the
// table has fields, no field twice). The tables themselves are filled by designated
// initialisers in files that make a member left out an error.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vintrels::platform {

template <class Table, class Kernel>
struct KernelMember {
  const char* name;
  Kernel Table::*field;
};

template <class Table, class... Kernels>
struct KernelMembers {
  std::tuple<KernelMember<Table, Kernels>...> list;

  static constexpr std::size_t size = sizeof...(Kernels);

  // visit(member) for each member, in the order of the list.
  template <class Visit>
  constexpr void ForEach(Visit&& visit) const {
    std::apply([&](const auto&... member) { (visit(member), ...); }, list);
  }

  // True when no field is listed twice: each entry equals only itself.
  constexpr bool Distinct() const {
    std::size_t same = 0;
    ForEach([&](const auto& a) {
      ForEach([&](const auto& b) {
        if constexpr (std::is_same_v<decltype(a), decltype(b)>) same += a.field == b.field;
      });
    });
    return same == size;
  }
};

template <class Table, class Kernel>
constexpr KernelMember<Table, Kernel> Member(const char* name, Kernel Table::*field) {
  return {name, field};
}

template <class Table, class... Kernels>
constexpr KernelMembers<Table, Kernels...> ListMembers(KernelMember<Table, Kernels>... members) {
  return {{members...}};
}

namespace member_count {
// Stands in for any field in an aggregate initialisation; never called.
struct AnyField {
  template <class T>
  constexpr operator T() const noexcept;
};

template <class Table, std::size_t... I>
constexpr std::size_t Count(std::index_sequence<I...>) {
  if constexpr (requires { Table{(static_cast<void>(I), AnyField{})..., AnyField{}}; }) {
    return Count<Table>(std::index_sequence<I..., sizeof...(I)>{});
  } else {
    return sizeof...(I);
  }
}
}  // namespace member_count

// The fields of an aggregate of function pointers: the most initialisers it takes.
template <class Table>
constexpr std::size_t FieldCount() {
  return member_count::Count<Table>(std::index_sequence<>{});
}

}  // namespace vintrels::platform
