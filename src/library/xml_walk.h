#pragma once
// Walks of a parsed XML document that a collection reader needs, without recursion: a file
// from outside may nest as deep as it likes.
#include <cstring>
#include <pugixml.hpp>

namespace quarlo::library {

// Calls f for every element named `name` below `top`, at any depth, in document order.
template <class F>
void for_each_descendant(const pugi::xml_node& top, const char* name, F&& f) {
    pugi::xml_node n = top.first_child();
    while (n) {
        if (n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0) f(n);
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n && n != top && !n.next_sibling()) n = n.parent();
        if (!n || n == top) break;
        n = n.next_sibling();
    }
}

}  // namespace quarlo::library
