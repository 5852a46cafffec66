/*
 * Stores a bipartite graph as two dictionaries, one per partition, each mapping a vertex to the
 * mutable set of its neighbours in the other partition. Every edge is recorded from both ends, and
 * each edge operation finds the vertex's partition, takes the opposite one, and validates its
 * arguments before touching either side. Removal checks every edge from both ends before removing
 * any, so a refused call changes nothing. replaceVertex, removeVertex and copy build on these
 * primitives. Equality and hashing use the two tables, A's first.
 */
#include "CRKit/collections/CRBipartiteGraph.h"

#include "CRKit/collections/NSSet+Functional.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/runtime/NSCopying.h"

// The class adopts NSCopying, has a factory for the default constructor, and its copier forwards
// to copy(), which in turn instantiates through this class entry.
CR_DEFINE_CLASS_WITH(CRBipartiteGraph, Object, [](ClassInfo& c) {
  c.addProtocol(NSCopyingProtocol);
  c.setFactory([] { return std::make_shared<CRBipartiteGraph>(); });
  c.setCopier([](const Object& graph) -> Id { return static_cast<const CRBipartiteGraph&>(graph).copy(); });
})

namespace {
constexpr const char* kFile = "CRBipartiteGraph";

// Only 0 and 1 pass. The tables are indexed directly by partition, so -1 or 2 must be refused
// before any indexing.
bool isPartition(std::int64_t partition) {
  return partition == CRBipartiteGraphPartitionA || partition == CRBipartiteGraphPartitionB;
}
} // namespace

CRBipartiteGraph::CRBipartiteGraph()
    : edgeMaps_{NSMutableDictionary::dictionary(), NSMutableDictionary::dictionary()} {}

// A is searched before B. addVertex never lets a vertex into both, so the order does not change
// the answer. An absent vertex yields None.
CRBipartiteGraphPartition CRBipartiteGraph::partitionOfVertex(const Id& vertex) const {
  if (!vertex)
    return CRBipartiteGraphPartitionNone;
  if (edgeMaps_[CRBipartiteGraphPartitionA]->objectForKey(vertex))
    return CRBipartiteGraphPartitionA;
  if (edgeMaps_[CRBipartiteGraphPartitionB]->objectForKey(vertex))
    return CRBipartiteGraphPartitionB;
  return CRBipartiteGraphPartitionNone;
}

Ref<NSMutableSet> CRBipartiteGraph::neighbours(const Id& vertex, std::int64_t partition) const {
  // The returned set is the table's own, not a copy, so changes made through it change the graph.
  // The result is null for a vertex not in this partition.
  return std::static_pointer_cast<NSMutableSet>(edgeMaps_[partition]->objectForKey(vertex));
}

void CRBipartiteGraph::addVertex(const Id& vertex, std::int64_t partition) {
  constexpr const char* method = "-[CRBipartiteGraph addVertex:toPartition:]";
  // Refused before anything is looked up, so an invalid partition leaves the graph unchanged.
  if (!isPartition(partition))
    raiseParameterAssertion("partition >= 0 && partition < (NSInteger)self.edgeMaps.count", method, kFile, __LINE__,
                            Format("Invalid partition (%ld) provided", static_cast<long>(partition)));
  CRBipartiteGraphPartition partitionOfVertex = this->partitionOfVertex(vertex);
  // A new vertex gets an empty neighbour set in the requested partition. It then counts as being
  // in that partition, so the check below passes.
  if (partitionOfVertex == CRBipartiteGraphPartitionNone) {
    edgeMaps_[partition]->setObject(NSMutableSet::set(), vertex);
    partitionOfVertex = static_cast<CRBipartiteGraphPartition>(partition);
  }
  // This raises only when the vertex already sat in the other partition. Re-adding it to its own
  // partition changes nothing.
  if (partition != partitionOfVertex)
    raiseParameterAssertion("partition == partitionOfVertex", method, kFile, __LINE__,
                            Format("Attempting to add vertex (%@) existing in partition (%ld) to partition (%ld)",
                                   vertex, static_cast<long>(partitionOfVertex), static_cast<long>(partition)));
}

CRBipartiteGraphPartition CRBipartiteGraph::oppositePartition(std::int64_t partition) const {
  if (partition == CRBipartiteGraphPartitionNone)
    raiseParameterAssertion("partition != CRBipartiteGraphPartitionNone", "-[CRBipartiteGraph oppositePartition:]",
                            kFile, __LINE__,
                            "Attempting to compute opposite partition of CRBipartiteGraphPartitionNone");
  // Callers pass results of partitionOfVertex, so here a non-None partition is always A or B.
  return partition == CRBipartiteGraphPartitionA ? CRBipartiteGraphPartitionB : CRBipartiteGraphPartitionA;
}

Ref<NSSet> CRBipartiteGraph::verticesInPartition(std::int64_t partition) const {
  // The keys of the partition's table, gathered into a new set.
  return NSSet::setWithArray(*edgeMaps_[partition]->allKeys());
}

void CRBipartiteGraph::validateVertices(const Ref<NSSet>& vertices, std::int64_t partition) const {
  const NSMutableDictionary& table = *edgeMaps_[partition];
  // A null set fails the check and raises. An empty set passes, because the loop finds nothing
  // missing.
  bool subset = vertices != nullptr;
  if (subset)
    for (const Id& vertex : *vertices)
      if (!table.objectForKey(vertex)) {
        subset = false;
        break;
      }
  if (subset)
    return;
  // Gathered only to build the message that lists the vertices outside the partition.
  const Ref<NSSet> partitionVertices = verticesInPartition(partition);
  raiseParameterAssertion(kAssertionAlwaysFails, "-[CRBipartiteGraph validateVertices:inPartition:]", kFile, __LINE__,
                          Format("Certain vertices (%@) of given vertices (%@) are not among vertices (%@) of "
                                 "partition (%ld)",
                                 cr_minus(vertices, partitionVertices), vertices, partitionVertices,
                                 static_cast<long>(partition)));
}

void CRBipartiteGraph::addEdgesBetweenVertex(const Id& vertex, const Ref<NSSet>& vertices) {
  // A vertex outside the graph gives None, which oppositePartition refuses before anything
  // changes.
  const CRBipartiteGraphPartition partition = partitionOfVertex(vertex);
  const CRBipartiteGraphPartition opposite = oppositePartition(partition);
  // Validation precedes both writes, so every vertex in the set has a neighbour set in the
  // opposite table for addEdgesFromVertices to use.
  validateVertices(vertices, opposite);
  addEdgesFromVertex(vertex, partition, vertices);
  // Mirrors every new edge onto the other end, keeping both endpoints' neighbour sets in step.
  addEdgesFromVertices(vertices, opposite, vertex);
}

void CRBipartiteGraph::addEdgesFromVertex(const Id& vertex, std::int64_t partition, const Ref<NSSet>& vertices) {
  const Ref<NSMutableSet> adjacentVertices = neighbours(vertex, partition);
  // A non-empty result raises before the union, so the neighbour set is left unchanged and no
  // mirror side has been written yet.
  const Ref<NSMutableSet> intersectionSet = cr_intersect(adjacentVertices, vertices);
  if (intersectionSet->count())
    raiseParameterAssertion("!intersectionSet.count", "-[CRBipartiteGraph addEdgesFromVertex:inPartition:toVertices:]",
                            kFile, __LINE__,
                            Format("Attempting to add already existing edge from (%@) to vertex (%@)", vertex,
                                   intersectionSet->anyObject()));
  adjacentVertices->unionSet(*vertices);
}

void CRBipartiteGraph::addEdgesFromVertices(const Ref<NSSet>& vertices, std::int64_t partition, const Id& vertex) {
  for (const Id& adjacent : *vertices) {
    const Ref<NSMutableSet> adjacentVertices = neighbours(adjacent, partition);
    // The forward side has just passed its check, so this can fail only if the two ends of the
    // graph's edge sets already disagree. That is why it raises an internal assertion.
    if (adjacentVertices->containsObject(vertex))
      raiseInternalAssertion(
          "![adjacentVertices containsObject:vertex]", "-[CRBipartiteGraph addEdgesFromVertices:inPartition:toVertex:]",
          kFile, __LINE__,
          Format("Attempting to add already existing edge from vertex (%@) to vertex (%@)", adjacent, vertex));
    adjacentVertices->addObject(vertex);
  }
}

void CRBipartiteGraph::removeEdgesBetweenVertex(const Id& vertex, const Ref<NSSet>& vertices) {
  const CRBipartiteGraphPartition partition = partitionOfVertex(vertex);
  // As with adding, an absent vertex raises here, before validation or any removal.
  const CRBipartiteGraphPartition opposite = oppositePartition(partition);
  validateVertices(vertices, opposite);
  // Every edge is checked, from both ends and in the order the removal visits them, before the first one goes: a
  // failure half-way would leave some edges removed from one end only.
  checkEdgesFromVertices(vertices, opposite, vertex);
  checkEdgesFromVertex(vertex, partition, vertices);
  // Both ends go, the opposite partition's sets first and the vertex's own set last, matching the
  // order of the checks above.
  removeEdgesFromVertices(vertices, opposite, vertex);
  removeEdgesFromVertex(vertex, partition, vertices);
}

void CRBipartiteGraph::checkEdgesFromVertices(const Ref<NSSet>& vertices, std::int64_t partition,
                                              const Id& vertex) const {
  // The failure names the removal step this check guards.
  for (const Id& adjacent : *vertices)
    if (!neighbours(adjacent, partition)->containsObject(vertex))
      raiseParameterAssertion(
          "[adjacentVertices containsObject:vertex]",
          "-[CRBipartiteGraph removeEdgesFromVertices:inPartition:toVertex:]", kFile, __LINE__,
          Format("Attempting to remove non-existent edge from vertex (%@) to vertex (%@)", adjacent, vertex));
}

void CRBipartiteGraph::checkEdgesFromVertex(const Id& vertex, std::int64_t partition,
                                            const Ref<NSSet>& vertices) const {
  const Ref<NSMutableSet> adjacentVertices = neighbours(vertex, partition);
  for (const Id& vertexToRemove : *vertices)
    if (!adjacentVertices->containsObject(vertexToRemove))
      raiseParameterAssertion(
          "[adjacentVertices containsObject:vertexToRemove]",
          "-[CRBipartiteGraph removeEdgesFromVertex:inPartition:toVertices:]", kFile, __LINE__,
          Format("Attempting to remove non-existent edge from vertex (%@) to vertices (%@)", vertex, vertexToRemove));
}

void CRBipartiteGraph::removeEdgesFromVertices(const Ref<NSSet>& vertices, std::int64_t partition, const Id& vertex) {
  // By this point each edge has been checked, so every removeObject finds its vertex.
  for (const Id& adjacent : *vertices)
    neighbours(adjacent, partition)->removeObject(vertex);
}

void CRBipartiteGraph::removeEdgesFromVertex(const Id& vertex, std::int64_t partition, const Ref<NSSet>& vertices) {
  const Ref<NSMutableSet> adjacentVertices = neighbours(vertex, partition);
  for (const Id& vertexToRemove : *vertices)
    adjacentVertices->removeObject(vertexToRemove);
}

void CRBipartiteGraph::removeVertex(const Id& vertex) {
  const CRBipartiteGraphPartition partition = partitionOfVertex(vertex);
  // A vertex not in the graph, including a null one, returns without change.
  if (partition == CRBipartiteGraphPartitionNone)
    return;
  // A copy: the removal empties the very set it would otherwise walk.
  removeEdgesBetweenVertex(vertex, neighbours(vertex, partition)->copy());
  // By now the vertex's neighbour set is empty, and its key goes from the table.
  edgeMaps_[partition]->removeObjectForKey(vertex);
}

void CRBipartiteGraph::replaceVertex(const Id& vertexToReplace, const Id& newVertex) {
  constexpr const char* method = "-[CRBipartiteGraph replaceVertex:byVertex:]";
  const CRBipartiteGraphPartition partitionOfVertexToReplace = partitionOfVertex(vertexToReplace);
  if (partitionOfVertexToReplace == CRBipartiteGraphPartitionNone)
    raiseParameterAssertion("partitionOfVertexToReplace != CRBipartiteGraphPartitionNone", method, kFile, __LINE__,
                            Format("Attempting to replace non-existing vertex (%@)", vertexToReplace));
  // Checked with the others, before the old vertex goes: adding an absent vertex would fail only after the removal.
  if (!newVertex)
    raiseParameterAssertion("newVertex", method, kFile, __LINE__);
  // A new vertex already in either partition is refused before the old one is touched.
  const CRBipartiteGraphPartition partitionOfNewVertex = partitionOfVertex(newVertex);
  if (partitionOfNewVertex != CRBipartiteGraphPartitionNone)
    raiseParameterAssertion(
        "partitionOfNewVertex == CRBipartiteGraphPartitionNone", method, kFile, __LINE__,
        Format(
            "Attempting to replace vertex (%@) in partition (%ld) by vertex (%@) already existing in partition (%ld)",
            vertexToReplace, static_cast<long>(partitionOfVertexToReplace), newVertex,
            static_cast<long>(partitionOfNewVertex)));
  // Taken before removeVertex, which empties and drops the old vertex's set.
  const Ref<NSSet> adjacentVertices = neighbours(vertexToReplace, partitionOfVertexToReplace)->copy();
  removeVertex(vertexToReplace);
  // addVertex and addEdgesBetweenVertex cannot raise here: the new vertex is absent, and every old
  // neighbour still lies in the opposite partition.
  addVertex(newVertex, partitionOfVertexToReplace);
  addEdgesBetweenVertex(newVertex, adjacentVertices);
}

Ref<NSSet> CRBipartiteGraph::verticesAdjacentToVertex(const Id& vertex) const {
  const CRBipartiteGraphPartition partition = partitionOfVertex(vertex);
  if (partition == CRBipartiteGraphPartitionNone)
    return nullptr;
  // A copy, so the caller cannot change the graph's edges through it.
  return neighbours(vertex, partition)->copy();
}

bool CRBipartiteGraph::isKindOfReceiverClass(const Object& other) const {
  // Walks the other object's class chain toward the root. The result is true when that class is
  // the receiver's own or derives from it.
  for (const ClassInfo* c = &other.classInfo(); c; c = c->superclass())
    if (c == &classInfo())
      return true;
  return false;
}

bool CRBipartiteGraph::isEqual(const Object* other) const {
  if (other == this)
    return true;
  // Because of that walk, a graph compared with an instance of a subclass can be equal, while the
  // subclass compared with the plain graph is not.
  if (!other || !isKindOfReceiverClass(*other))
    return false;
  // The class walk has already established that the other object derives from this class.
  const auto& graph = static_cast<const CRBipartiteGraph&>(*other);
  // Tables are compared partition by partition, so the same vertices placed in opposite partitions
  // are unequal.
  return edgeMaps_[0]->isEqual(graph.edgeMaps_[0].get()) && edgeMaps_[1]->isEqual(graph.edgeMaps_[1].get());
}

std::size_t CRBipartiteGraph::hash() const {
  // Both tables' hashes, so that graphs of different sizes spread; equal graphs have equal tables.
  return edgeMaps_[0]->hash() * 31 + edgeMaps_[1]->hash();
}

Ref<CRBipartiteGraph> CRBipartiteGraph::copy() const {
  // Of the receiver's own class, so that a subclass's copy stays equal to it both ways.
  Ref<CRBipartiteGraph> copied = classInfo().instantiate<CRBipartiteGraph>();
  for (std::size_t partition = 0; partition < edgeMaps_.size(); ++partition) {
    auto table = NSMutableDictionary::dictionary();
    // The new table holds as many vertices as the source partition.
    table->reserve(edgeMaps_[partition]->count());
    for (const auto& [vertex, adjacentVertices] : *edgeMaps_[partition])
      table->setObject(std::static_pointer_cast<NSSet>(adjacentVertices)->mutableCopy(), vertex);
    copied->edgeMaps_[partition] = std::move(table);
  }
  return copied;
}
