/*
 * Returns a fetch expression by value; the name labels the column and the kind selects the
 * object's id.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ExpressionDescriptionRWAdditions.h"

plat::objectgraph::FetchExpression ExpressionDescriptionRWAdditions::RWGraphstoreObjectIDExpression() {
  plat::objectgraph::FetchExpression e;
  e.name = "objectID";
  e.kind = plat::objectgraph::FetchExpression::Kind::kObjectID;
  return e;
}
