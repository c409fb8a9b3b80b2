// ExpressionDescription(RWAdditions): the "objectID" column of a dictionary
// fetch: each row's own object id.
#pragma once

#include "platform/objectgraph/FetchRequest.h"

class ExpressionDescriptionRWAdditions {
 public:
  // RWGraphstoreObjectIDExpression: named "objectID", the evaluated object.
  static plat::objectgraph::FetchExpression RWGraphstoreObjectIDExpression();
};
