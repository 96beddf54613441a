// CPtrList: the framework's list of untyped pointers, with positions.
//
// A position is the node itself: it stays valid while its element is in the
// list, and every operation on a position is constant time. The list owns its
// nodes, never the objects its pointers point to.
#pragma once

#include "platform/core/win_types.h"

struct __POSITION;
using POSITION = __POSITION*;

class CPtrList {
public:
    explicit CPtrList(int blockSize = 10) { (void)blockSize; }
    ~CPtrList() { RemoveAll(); }
    CPtrList(const CPtrList&) = delete;
    CPtrList& operator=(const CPtrList&) = delete;

    POSITION AddTail(void* p) { return Pos(Link(new Node{p, m_tail, nullptr})); }
    BOOL IsEmpty() const { return m_count == 0; }
    int GetCount() const { return m_count; }
    void*& GetHead() { return m_head->data; }
    void*& GetTail() { return m_tail->data; }
    POSITION GetHeadPosition() const { return Pos(m_head); }
    // The element at `pos`; `pos` moves to the next one (null after the last).
    void*& GetNext(POSITION& pos) {
        Node* n = N(pos);
        pos = Pos(n->next);
        return n->data;
    }
    void RemoveAt(POSITION pos) {
        Node* n = N(pos);
        (n->prev ? n->prev->next : m_head) = n->next;
        (n->next ? n->next->prev : m_tail) = n->prev;
        --m_count;
        delete n;
    }
    // The position of the first element equal to `p`, or null.
    POSITION Find(void* p) const {
        for (Node* n = m_head; n; n = n->next)
            if (n->data == p) return Pos(n);
        return nullptr;
    }
    void RemoveAll() {
        while (m_head) RemoveAt(Pos(m_head));
    }

private:
    struct Node {
        void* data;
        Node* prev;
        Node* next;
    };
    Node* Link(Node* n) {
        (n->prev ? n->prev->next : m_head) = n;
        (n->next ? n->next->prev : m_tail) = n;
        ++m_count;
        return n;
    }
    static POSITION Pos(Node* n) { return reinterpret_cast<POSITION>(n); }
    static Node* N(POSITION p) { return reinterpret_cast<Node*>(p); }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    int m_count = 0;
};
