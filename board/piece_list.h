// The piece-list link rules, shared by the rebuild and by make/unmake (which need them inlined).
#pragma once

#include "board/board_types.h"

// A node joins right after the head, so the head never changes once a list has one; the
// generators' move order therefore follows the order in which pieces entered and returned.
inline void link_node(PieceNode*& head, PieceNode* node) {
    if (head == nullptr) {
        node->prev = nullptr;
        node->next = nullptr;
        head       = node;
        return;
    }
    node->next = head->next;
    if (head->next != nullptr) {
        head->next->prev = node;
    }
    head->next = node;
    node->prev = head;
}

// The node becomes an empty-square node in place; its own links are left as they were.
inline void unlink_node(PieceNode*& head, PieceNode* node) {
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    }
    node->type = NO_PIECE;
    node->side = NO_SIDE;
    if (head == node) {
        head = node->next;
    }
}
