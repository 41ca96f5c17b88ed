// B-tree algorithms of one tag. Interior entries hold the last key and record of their child, so a
// node's last entry moves up whenever it changes. Every node an operation needs is read before the
// first change, so a damaged file stops an operation before it alters anything.
#include <algorithm>
#include <cstring>

#include "tables/cdx/cdx_store.h"

namespace tables::cdx {

namespace {

// The directory's state may carry an empty name, so the message then says "directory" in its
// place.
Error tree_corrupt(const TagState& t, const std::string& why) {
    return base::make_error(err::index_tag_corrupt, "index tag " + (t.name.empty() ? std::string("directory") : t.name) +
                                                        " damaged: " + why);
}

// A node about to change must encode again in its page (a leaf of a damaged layout may not).
Status rewritable(const TagState& t, const NodeP& n) {
    // A null node passes, so callers can hand in a missing sibling or heir without testing for it
    // first.
    if (n && !n->rewritable) return tree_corrupt(t, "node at " + std::to_string(n->page) + " cannot be rewritten");
    return {};
}

}  // namespace

Error Tree::corrupt(const std::string& why) const { return tree_corrupt(t_, why); }

// Loads a neighbour at the same level as n. The leaf flag is compared because callers go on to
// read the result as the same sort of node, and a damaged pointer could lead from a leaf to an
// interior node.
Result<NodeP> Tree::sibling(const Node& n, uint32_t page) {
    auto r = s_.load(t_, page, n.level);
    if (!r) return r.error();
    if ((*r)->leaf != n.leaf) return tree_corrupt(t_, "sibling of another level");
    return r;
}

// A predicate that is true everywhere makes the binary search in descend settle on entry 0 at each
// level, which leads to the leftmost leaf.
Result<Pos> Tree::first() {
    Path path;
    if (auto s = descend([](const char*, uint32_t) { return true; }, path); !s) return s.error();
    Pos p{path.back().node, 0};
    if (p.leaf->n == 0) {
        // Index -1 makes forward look for entry 0, find none and go on to the right neighbour. An
        // empty root leaf has no neighbour, so an empty tag yields an invalid position, not an
        // error.
        p.idx = -1;
        if (auto s = forward(p); !s) return s.error();
    }
    return p;
}

// A predicate that is false everywhere drives the search past the end of each node; descend clamps
// that to the last child, so the path ends in the rightmost leaf.
Result<Pos> Tree::last() {
    Path path;
    if (auto s = descend([](const char*, uint32_t) { return false; }, path); !s) return s.error();
    Pos p{path.back().node, path.back().node->n - 1};
    if (p.leaf->n == 0) {
        p.idx = 0;
        if (auto s = backward(p); !s) return s.error();
    }
    return p;
}

// Steps within the leaf first, then over the right pointer. A position without a leaf is already
// past the end and stays so. lower_bound also relies on this, setting idx to the leaf's last entry
// to get the first entry of the next leaf.
Status Tree::forward(Pos& p) {
    if (!p.leaf) return {};
    if (p.idx + 1 < p.leaf->n) {
        ++p.idx;
        return {};
    }
    if (p.leaf->right == kNone) {
        p = Pos{};
        return {};
    }
    auto r = sibling(*p.leaf, p.leaf->right);
    if (!r) return r.error();
    const Node& nx = **r;
    // Only a root leaf may be empty, and a root has no siblings, so an empty leaf met here means
    // damage.
    if (nx.n == 0) return tree_corrupt(t_, "empty leaf in the chain");
    // Keys rise strictly along the chain, so a loop of sibling pointers cannot go unnoticed.
    if (p.leaf->n > 0 && !entry_less(p.leaf->key(p.leaf->n - 1), p.leaf->recs[p.leaf->n - 1], nx.key(0), nx.recs[0]))
        return tree_corrupt(t_, "leaf chain out of order");
    p = Pos{*r, 0};
    return {};
}

Status Tree::backward(Pos& p) {
    if (!p.leaf) return {};
    // An index one past the last entry steps back onto it: with n 3, idx 3 becomes 2.
    if (p.idx - 1 >= 0 && p.idx - 1 < p.leaf->n) {
        --p.idx;
        return {};
    }
    if (p.leaf->left == kNone) {
        p = Pos{};
        return {};
    }
    auto r = sibling(*p.leaf, p.leaf->left);
    if (!r) return r.error();
    const Node& pv = **r;
    if (pv.n == 0) return tree_corrupt(t_, "empty leaf in the chain");
    if (p.leaf->n > 0 && !entry_less(pv.key(pv.n - 1), pv.recs[pv.n - 1], p.leaf->key(0), p.leaf->recs[0]))
        return tree_corrupt(t_, "leaf chain out of order");
    p = Pos{*r, pv.n - 1};
    return {};
}

// ---------------------------------------------------------------- changes

bool Tree::leaf_fits_with(const Node& n, int pos, std::string_view key, uint32_t rec) const {
    // An entry's stored length depends on the key before it, so a new key changes its successor's
    // length too. Putting k between a and b adds len(a,k), takes off len(a,b) and adds len(k,b):
    // with 100 data bytes and lengths 4, 5 and 3, the result is 102. The leaf itself is not
    // changed.
    const int kl = n.kl;
    const char* prev = pos > 0 ? n.key(pos - 1).data() : nullptr;
    int d = n.data_bytes + stored_length(prev, key.data(), kl, n.fill);
    if (pos < n.n) {
        d -= stored_length(prev, n.key(pos).data(), kl, n.fill);
        d += stored_length(key.data(), n.key(pos).data(), kl, n.fill);
    }
    // The largest record number counts as well as the bytes, so a short key with a high record
    // number can still fail to fit.
    return leaf_fits(n.n + 1, d, kl, std::max(n.max_rec, rec));
}

void Tree::leaf_insert(Node& n, int pos, std::string_view key, uint32_t rec) {
    const int kl = n.kl;
    const char* prev = pos > 0 ? n.key(pos - 1).data() : nullptr;
    // The byte count is adjusted before the arrays shift, while key(pos) is still the future
    // successor. Nothing here checks the page limit: insert may overfill the leaf and then split
    // it.
    n.data_bytes += stored_length(prev, key.data(), kl, n.fill);
    if (pos < n.n) {
        n.data_bytes -= stored_length(prev, n.key(pos).data(), kl, n.fill);
        n.data_bytes += stored_length(key.data(), n.key(pos).data(), kl, n.fill);
    }
    n.max_rec = std::max(n.max_rec, rec);
    n.keys.insert(static_cast<size_t>(pos) * kl, key.data(), static_cast<size_t>(kl));
    n.recs.insert(n.recs.begin() + pos, rec);
    ++n.n;
}

void Tree::leaf_remove(Node& n, int pos) {
    const int kl = n.kl;
    const char* prev = pos > 0 ? n.key(pos - 1).data() : nullptr;
    // The reverse of the sum in leaf_insert: the removed key's length and its successor's old
    // length go, and the successor is measured again after prev. With pos 0, prev is null and the
    // successor is measured as a leaf's first key. max_rec is not lowered, so it remains an upper
    // bound.
    n.data_bytes -= stored_length(prev, n.key(pos).data(), kl, n.fill);
    if (pos + 1 < n.n) {
        n.data_bytes -= stored_length(n.key(pos).data(), n.key(pos + 1).data(), kl, n.fill);
        n.data_bytes += stored_length(prev, n.key(pos + 1).data(), kl, n.fill);
    }
    n.keys.erase(static_cast<size_t>(pos) * kl, static_cast<size_t>(kl));
    n.recs.erase(n.recs.begin() + pos);
    --n.n;
}

// Carries a node's new last entry up while it is its parent's last entry too.
void Tree::fix_max(Path& path, int level) {
    for (; level > 0; --level) {
        const Node& n = *path[level].node;
        if (n.n == 0) return;
        PathStep& ps = path[level - 1];
        Node& p = *ps.node;
        const int ci = ps.idx;
        char* pk = p.keys.data() + static_cast<size_t>(ci) * p.kl;
        const std::string_view last = n.key(n.n - 1);
        // The parent already holds this entry, so nothing above it can need a change either.
        if (std::memcmp(pk, last.data(), last.size()) == 0 && p.recs[ci] == n.recs[n.n - 1]) return;
        std::memcpy(pk, last.data(), last.size());
        p.recs[ci] = n.recs[n.n - 1];
        s_.touch(ps.node);
        // A child other than the last does not decide its parent's last entry, so the ancestors
        // keep theirs.
        if (ci != p.n - 1) return;
    }
}

// Returns how many entries stay in the left node. Interior nodes are limited by entry count alone,
// so half will do; a leaf is limited by its stored bytes and record numbers, which have to be
// worked out for each cut.
int Tree::split_point(const Node& n) const {
    const int cnt = n.n;
    if (!n.leaf) return cnt / 2;
    const int kl = n.kl;
    // chained is an entry's length after its predecessor, alone its length as the first of a leaf.
    // pmax[m] is the largest record among the first m entries, smax[m] the largest from m on.
    std::vector<int> chained(cnt), alone(cnt);
    std::vector<uint32_t> pmax(cnt + 1, 0), smax(cnt + 1, 0);
    for (int i = 0; i < cnt; ++i) {
        alone[i] = stored_length(nullptr, n.key(i).data(), kl, n.fill);
        chained[i] = i ? stored_length(n.key(i - 1).data(), n.key(i).data(), kl, n.fill) : alone[i];
        pmax[i + 1] = std::max(pmax[i], n.recs[i]);
    }
    for (int i = cnt - 1; i >= 0; --i) smax[i] = std::max(smax[i + 1], n.recs[i]);
    std::vector<int> psum(cnt + 1, 0);
    for (int i = 0; i < cnt; ++i) psum[i + 1] = psum[i] + chained[i];
    auto left_fits = [&](int m) { return leaf_fits(m, psum[m], kl, pmax[m]); };
    // Entry m becomes the right leaf's first, so its alone length replaces its chained one. With
    // chained 10, 3, 4, 2 and alone[2] = 8, a cut at 2 leaves 13 bytes on the left and 8 + 19 - 17
    // = 10 on the right.
    auto right_fits = [&](int m) { return leaf_fits(cnt - m, alone[m] + psum[cnt] - psum[m + 1], kl, smax[m]); };
    // The cut starts in the middle and moves for the halves' sizes; the loop bounds leave at least
    // one entry on each side when there are two or more.
    int m = cnt / 2;
    while (m > 1 && !left_fits(m)) --m;
    while (m < cnt - 1 && !right_fits(m)) ++m;
    return m;
}

void Tree::split(Path& path, int level, bool append, std::vector<NodeP>& rights) {
    const NodeP np = path[level].node;
    Node& n = *np;
    const int kl = n.kl;
    // When the new entry is the last one, it alone moves to the new node and the left node keeps
    // what it held before. Keys arriving in rising order therefore leave full nodes behind instead
    // of half-empty ones.
    const int mid = append ? n.n - 1 : split_point(n);
    const NodeP rp = s_.alloc(t_, n.leaf, n.level);
    Node& r = *rp;
    r.n = n.n - mid;
    r.keys.assign(n.keys, static_cast<size_t>(mid) * kl, std::string::npos);
    r.recs.assign(n.recs.begin() + mid, n.recs.end());
    if (!n.leaf) r.kids.assign(n.kids.begin() + mid, n.kids.end());
    n.n = mid;
    n.keys.resize(static_cast<size_t>(mid) * kl);
    n.recs.resize(static_cast<size_t>(mid));
    if (!n.leaf) n.kids.resize(static_cast<size_t>(mid));
    // The cut makes the old byte count wrong for both halves, and the right one's first key has
    // lost its predecessor.
    if (n.leaf) {
        recount_leaf(n);
        recount_leaf(r);
    }
    // The new node goes between n and its old right neighbour, so n.right must be copied before it
    // is overwritten.
    r.left = n.page;
    r.right = n.right;
    n.right = r.page;
    // insert loaded and checked this neighbour before any change; it is null where the node was
    // the last of its level.
    if (rights[level]) {
        rights[level]->left = r.page;
        s_.touch(rights[level]);
    }
    s_.touch(np);
    // The tree grows at the top: the old root keeps its page as the left child, and a new root
    // holds the last entry of each half. root_dirty has the moved root pointer written to the
    // header.
    if (level == 0) {
        n.root = false;
        const NodeP top = s_.alloc(t_, false, 0);
        top->root = true;
        top->n = 2;
        top->keys.append(n.key(n.n - 1));
        top->keys.append(r.key(r.n - 1));
        top->recs = {n.recs[n.n - 1], r.recs[r.n - 1]};
        top->kids = {n.page, r.page};
        t_.hdr.root = top->page;
        t_.root_dirty = true;
        return;
    }
    PathStep& ps = path[level - 1];
    Node& p = *ps.node;
    const int ci = ps.idx;
    // The parent's entry for n takes n's new last entry, and the right node's follows it. If a
    // child with keys 10, 20, 30, 40 is cut after two, the parent's 40 becomes 20 and a new 40
    // goes in behind it.
    std::memcpy(p.keys.data() + static_cast<size_t>(ci) * kl, n.key(n.n - 1).data(), static_cast<size_t>(kl));
    p.recs[ci] = n.recs[n.n - 1];
    p.keys.insert(static_cast<size_t>(ci + 1) * kl, r.key(r.n - 1));
    p.recs.insert(p.recs.begin() + ci + 1, r.recs[r.n - 1]);
    p.kids.insert(p.kids.begin() + ci + 1, r.page);
    ++p.n;
    s_.touch(ps.node);
    // The parent may hold one entry too many for a moment and is then split in turn. Otherwise its
    // own last entry can have changed only if the new node is its last child, and only then is it
    // carried further up.
    if (p.n > interior_capacity(kl))
        split(path, level - 1, ci + 1 == p.n - 1, rights);
    else if (ci + 1 == p.n - 1)
        fix_max(path, level - 1);
}

Status Tree::insert(std::string_view key, uint32_t rec) {
    const int kl = t_.kl();
    // The comparisons below read kl bytes from both keys, so a key of another length must not get
    // past this point.
    if (static_cast<int>(key.size()) != kl) return base::make_error(err::key_too_long, "key of the wrong length");
    Path path;
    // Finds the first entry not less than (key, rec). For a key above all others, descend still
    // takes the last child, so the entry goes to the end of the last leaf.
    auto at = [&](const char* k, uint32_t r) {
        const int c = std::memcmp(k, key.data(), static_cast<size_t>(kl));
        return c > 0 || (c == 0 && r >= rec);
    };
    if (auto s = descend(at, path); !s) return s;
    const int L = static_cast<int>(path.size()) - 1;
    Node& leaf = *path[L].node;
    const int pos = path[L].idx;
    // The same key with the same record is already there, which counts as success; the same key
    // with another record is a separate entry.
    if (pos < leaf.n && leaf.key(pos) == key && leaf.recs[pos] == rec) return {};
    const bool must_split = !leaf_fits_with(leaf, pos, key, rec);
    std::vector<NodeP> rights(path.size());
    if (must_split) {
        // Walks up exactly the levels that split will reach and loads their right neighbours,
        // whose left pointers will change. A read error or an unusable node thus returns while the
        // tree is still untouched.
        for (int level = L; level >= 0; --level) {
            const Node& n = *path[level].node;
            // An interior node with room for one more entry absorbs the split below it: with a
            // capacity of 100, 99 entries end the walk and 100 continue it.
            if (level < L && n.n + 1 <= interior_capacity(kl)) break;
            if (n.right != kNone) {
                auto r = sibling(n, n.right);
                if (!r) return r.error();
                if (auto s = rewritable(t_, *r); !s) return s;
                rights[level] = *r;
            }
        }
    }
    leaf_insert(leaf, pos, key, rec);
    s_.touch(path[L].node);
    if (!must_split) {
        if (pos == leaf.n - 1) fix_max(path, L);
        return {};
    }
    split(path, L, pos == leaf.n - 1, rights);
    return {};
}

Status Tree::erase(std::string_view key, uint32_t rec) {
    const int kl = t_.kl();
    // No entry can have a key of another length, so there is nothing to remove and no error.
    if (static_cast<int>(key.size()) != kl) return {};
    Path path;
    auto at = [&](const char* k, uint32_t r) {
        const int c = std::memcmp(k, key.data(), static_cast<size_t>(kl));
        return c > 0 || (c == 0 && r >= rec);
    };
    if (auto s = descend(at, path); !s) return s;
    const int L = static_cast<int>(path.size()) - 1;
    Node& leaf = *path[L].node;
    const int pos = path[L].idx;
    if (pos >= leaf.n || leaf.key(pos) != key || leaf.recs[pos] != rec) return {};  // not there
    if (auto s = rewritable(t_, path[L].node); !s) return s;
    // A root leaf may become empty; any other leaf must keep an entry or leave the tree.
    if (leaf.n > 1 || L == 0) {
        leaf_remove(leaf, pos);
        s_.touch(path[L].node);
        // After the removal, pos equals n only if the last entry went, and then the parents must
        // take the new, smaller one.
        if (pos == leaf.n && leaf.n > 0) fix_max(path, L);
        return {};
    }
    // The leaf empties, and with it every ancestor whose only child it is.
    int top = L;
    while (top > 0 && path[top - 1].node->n == 1) --top;
    // Every node on the path had a single child, so this was the tag's last entry. The root page
    // turns into an empty leaf, which leaves the header's root pointer valid, and the nodes below
    // it are let go.
    if (top == 0) {
        Node& root = *path[0].node;
        root.leaf = true;
        root.n = 0;
        root.keys.clear();
        root.recs.clear();
        root.kids.clear();
        root.data_bytes = 0;
        root.max_rec = 0;
        root.left = root.right = kNone;
        s_.touch(path[0].node);
        for (int l = 1; l <= L; ++l) s_.forget(path[l].node);
        return {};
    }
    // Left and right neighbours of each node about to leave, gathered for all levels before the
    // first pointer changes.
    std::vector<std::pair<NodeP, NodeP>> sibs(path.size());
    for (int l = top; l <= L; ++l) {
        const Node& x = *path[l].node;
        if (x.left != kNone) {
            auto r = sibling(x, x.left);
            if (!r) return r.error();
            sibs[l].first = *r;
        }
        if (x.right != kNone) {
            auto r = sibling(x, x.right);
            if (!r) return r.error();
            sibs[l].second = *r;
        }
    }
    Node& parent = *path[top - 1].node;
    const int ci = path[top - 1].idx;
    NodeP heir;
    // The root is about to drop from two children to one, so the other child will take its place:
    // with ci 0 that is kids[1], with ci 1 kids[0].
    if (top - 1 == 0 && parent.n == 2) {
        auto r = s_.load(t_, parent.kids[1 - ci], 1);
        if (!r) return r.error();
        heir = *r;
    }
    for (const auto& [l, r] : sibs)
        for (const NodeP& x : {l, r, heir})
            if (auto s = rewritable(t_, x); !s) return s;
    // Joins the neighbours past each leaving node: in A, B, C without B, A's right becomes C and
    // C's left becomes A.
    for (int l = top; l <= L; ++l) {
        const Node& x = *path[l].node;
        if (sibs[l].first) {
            sibs[l].first->right = x.right;
            s_.touch(sibs[l].first);
        }
        if (sibs[l].second) {
            sibs[l].second->left = x.left;
            s_.touch(sibs[l].second);
        }
        s_.forget(path[l].node);
    }
    parent.keys.erase(static_cast<size_t>(ci) * kl, static_cast<size_t>(kl));
    parent.recs.erase(parent.recs.begin() + ci);
    parent.kids.erase(parent.kids.begin() + ci);
    --parent.n;
    s_.touch(path[top - 1].node);
    // The last child went, so the parent's last entry is now a smaller one. The parent had more
    // than one child, or top would have moved above it, so an entry remains.
    if (ci == parent.n) fix_max(path, top - 1);
    if (heir) {
        // A root left with one child hands the tree over to it.
        heir->root = true;
        // A root has no siblings, and verify reports one that does.
        heir->left = heir->right = kNone;
        s_.touch(heir);
        t_.hdr.root = heir->page;
        t_.root_dirty = true;
        s_.forget(path[0].node);
    }
    return {};
}

// Only the root is loaded and emptied. It keeps its page, so the header's root pointer need not
// change.
Status Tree::clear() {
    auto r = s_.load(t_, t_.hdr.root, 0);
    if (!r) return r.error();
    Node& root = **r;
    root.leaf = root.root = true;
    root.n = 0;
    root.keys.clear();
    root.recs.clear();
    root.kids.clear();
    root.data_bytes = 0;
    root.max_rec = 0;
    root.left = root.right = kNone;
    s_.touch(*r);
    return {};
}

// Walks the tree level by level, holding a whole level in key order. That order gives the expected
// neighbours for the sibling pointers and the pairs of nodes to compare.
Result<CdxTreeStats> Tree::verify() {
    auto r = s_.load(t_, t_.hdr.root, 0);
    if (!r) return r.error();
    std::vector<NodeP> level{*r};
    if ((*r)->left != kNone || (*r)->right != kNone) return tree_corrupt(t_, "root with siblings");
    size_t visited = 1;
    for (int depth = 0;; ++depth) {
        for (size_t j = 0; j < level.size(); ++j) {
            const Node& x = *level[j];
            if (x.leaf != level[0]->leaf) return tree_corrupt(t_, "leaves at different depths");
            if (x.left != (j ? level[j - 1]->page : kNone) || x.right != (j + 1 < level.size() ? level[j + 1]->page : kNone))
                return tree_corrupt(t_, "sibling pointers");
            // Must come before the order check, which reads the first and last entries of
            // neighbouring nodes. Only an empty tag's root leaf may have none.
            if (x.n == 0 && !(depth == 0 && x.leaf)) return tree_corrupt(t_, "empty node");
            if (j && !entry_less(level[j - 1]->key(level[j - 1]->n - 1), level[j - 1]->recs[level[j - 1]->n - 1],
                                 x.key(0), x.recs[0]))
                return tree_corrupt(t_, "nodes out of order");
        }
        if (level[0]->leaf) {
            CdxTreeStats st;
            for (const auto& x : level) st.keys += static_cast<size_t>(x->n);
            st.leaves = level.size();
            // A tree that is a lone root leaf has depth 1.
            st.depth = depth + 1;
            return st;
        }
        std::vector<NodeP> next;
        for (const auto& x : level) {
            for (int i = 0; i < x->n; ++i) {
                auto c = s_.load(t_, x->kids[i], depth + 1);
                if (!c) return c.error();
                const Node& ch = **c;
                if (ch.n == 0) return tree_corrupt(t_, "empty node");
                // The searches choose a child by this entry, so it must equal the child's last key
                // and record exactly.
                if (ch.key(ch.n - 1) != x->key(i) || ch.recs[ch.n - 1] != x->recs[i])
                    return tree_corrupt(t_, "parent key differs from its child's last key");
                next.push_back(*c);
                // A sound tree has no more nodes than the file has pages. With 10 pages, the
                // eleventh node visited proves a repeat, which also ends a walk through child
                // pointers that form a loop.
                if (++visited > s_.page_count()) return tree_corrupt(t_, "node reached twice");
            }
        }
        level = std::move(next);
    }
}

}  // namespace tables::cdx
