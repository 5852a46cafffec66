// CRBipartiteGraph: an undirected graph whose vertices belong to one of two partitions, A and B, and whose edges
// always join vertices of different partitions. Both endpoints of every edge keep the other in their neighbour set,
// so the neighbours of any vertex are answered directly.
//
//   auto graph = std::make_shared<CRBipartiteGraph>();
//   graph->addVertex(Str("photo"), CRBipartiteGraphPartitionA);
//   graph->addVertex(Str("tag"), CRBipartiteGraphPartitionB);
//   graph->addEdgesBetweenVertex(Str("photo"), NSSet::setWithObjects({Str("tag")}));
//   graph->verticesAdjacentToVertex(Str("tag"));  // {(photo)}
//
// Contract:
// - Vertices are present objects compared by isEqual/hash; a vertex is copied when it becomes a key of its
//   partition's table (NSCopying classes), while neighbour sets hold the objects as given.
// - Breaking an operation's rule raises NSInvalidArgumentException with the condition text and message of the
//   check (an invalid partition, a vertex already in the other partition, edges to vertices outside the opposite
//   partition, an edge added twice or removed while absent, an edge operation on a vertex outside the graph).
//   Every edge operation and `replaceVertex` (which also refuses an absent new vertex, condition "newVertex")
//   checks all its arguments before it changes anything, so a raising call leaves the graph as it was. Finding the
//   symmetric side of a new edge already present means the graph's own invariant broke: that raises
//   NSInternalInconsistencyException.
// - `verticesAdjacentToVertex`, `verticesInPartitionA`/`B` return copies; `copy` makes new tables and neighbour
//   sets holding the same vertex objects. A subclass that gives its class entry a factory copies as itself.
// - Not synchronised: one thread at a time per graph.
#pragma once

#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/collections/NSSet.h"

#include <array>
#include <cstdint>

enum CRBipartiteGraphPartition : std::int64_t {
  CRBipartiteGraphPartitionNone = -1,
  CRBipartiteGraphPartitionA = 0,
  CRBipartiteGraphPartitionB = 1,
};

class CRBipartiteGraph : public Object {
  CR_OBJECT_CLASS(CRBipartiteGraph, Object)

public:
  CRBipartiteGraph();
  static Ref<CRBipartiteGraph> init() { return std::make_shared<CRBipartiteGraph>(); }

  // Adds the vertex without edges; adding it again to its own partition does nothing. The partition must be A or
  // B, and the vertex must not be in the other one.
  void addVertex(const Id& vertex, std::int64_t partition);
  // Removes all edges of the vertex, then the vertex; an absent vertex changes nothing.
  void removeVertex(const Id& vertex);
  // The new vertex, which must not be in the graph yet, takes the old one's partition and edges.
  void replaceVertex(const Id& vertexToReplace, const Id& newVertex);
  CRBipartiteGraphPartition partitionOfVertex(const Id& vertex) const;

  // Adds an edge from `vertex` to each of `vertices`, which must all lie in the opposite partition and none of
  // which may be joined to it yet.
  void addEdgesBetweenVertex(const Id& vertex, const Ref<NSSet>& vertices);
  // Removes the edges from `vertex` to each of `vertices`, which must all exist.
  void removeEdgesBetweenVertex(const Id& vertex, const Ref<NSSet>& vertices);

  // A copy of the vertex's neighbour set, or nullptr for a vertex not in the graph.
  Ref<NSSet> verticesAdjacentToVertex(const Id& vertex) const;
  Ref<NSSet> verticesInPartitionA() const { return verticesInPartition(CRBipartiteGraphPartitionA); }
  Ref<NSSet> verticesInPartitionB() const { return verticesInPartition(CRBipartiteGraphPartitionB); }
  // B for A, A for B; None raises.
  CRBipartiteGraphPartition oppositePartition(std::int64_t partition) const;

  // The two tables, A's first, each mapping a vertex to its neighbour set (for inspection; not copies).
  Ref<NSArray> edgeMaps() const { return NSArray::arrayWithObjects({edgeMaps_[0], edgeMaps_[1]}); }

  // Equal when the other is a graph of the receiver's class (or a subclass) with the same vertices per partition
  // and the same neighbour sets.
  bool isEqual(const Object* other) const override;
  std::size_t hash() const override;
  // A deep copy of the receiver's own class: new tables and new neighbour sets holding the same vertex objects. A
  // subclass needs a factory or a public default constructor; without either the copy raises
  // NSInternalInconsistencyException.
  Ref<CRBipartiteGraph> copy() const;

private:
  bool isKindOfReceiverClass(const Object& other) const;
  Ref<NSSet> verticesInPartition(std::int64_t partition) const;
  Ref<NSMutableSet> neighbours(const Id& vertex, std::int64_t partition) const;
  void validateVertices(const Ref<NSSet>& vertices, std::int64_t partition) const;
  void addEdgesFromVertex(const Id& vertex, std::int64_t partition, const Ref<NSSet>& vertices);
  void addEdgesFromVertices(const Ref<NSSet>& vertices, std::int64_t partition, const Id& vertex);
  void checkEdgesFromVertices(const Ref<NSSet>& vertices, std::int64_t partition, const Id& vertex) const;
  void checkEdgesFromVertex(const Id& vertex, std::int64_t partition, const Ref<NSSet>& vertices) const;
  void removeEdgesFromVertices(const Ref<NSSet>& vertices, std::int64_t partition, const Id& vertex);
  void removeEdgesFromVertex(const Id& vertex, std::int64_t partition, const Ref<NSSet>& vertices);

  std::array<Ref<NSMutableDictionary>, 2> edgeMaps_;
};
