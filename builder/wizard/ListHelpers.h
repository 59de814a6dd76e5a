// Small helpers for the list boxes of the pages.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Fills a list box with texts and selects one (-1: none).
void FillList(HWND list, const std::vector<std::string>& texts, int select);
// Moves element from to to in a vector (both valid indexes).
template <class T>
void MoveElement(std::vector<T>& items, size_t from, size_t to) {
    T item = items[from];
    items.erase(items.begin() + from);
    items.insert(items.begin() + to, item);
}
// The caret of a list box (-1 with no items).
int ListCaret(HWND list);
