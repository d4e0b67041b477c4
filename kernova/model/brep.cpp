/*
 * Defines the special members of BRep and BRepBuilder, and clones a model by filling an empty one
 * through a temporary builder that carries the identifiers over.
 */
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>

namespace quarn
{
    BRep::BRep() = default;
    BRep::BRep( BRep&& other ) noexcept = default;
    BRep& BRep::operator=( BRep&& other ) noexcept = default;
    BRep::~BRep() = default;

    BRep BRep::clone() const
    {
        BRep result;
        BRepBuilder{ result }.copy_keeping_identifiers( *this );
        return result;
    }

    BRepBuilder::BRepBuilder( BRep& model )
      : internal::ModelBuilderBase< 3 >( model )
    {
    }

    BRepBuilder::~BRepBuilder() = default;
} // namespace quarn
