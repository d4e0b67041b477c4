#pragma once

#include <background/brep/background_brep.h>
#include <background/brep/background_brep_constraint_modifier.h>
#include <background/brep/block_element.h>
#include <background/common/background_orchestrator.h>

namespace quarn
{
    namespace internal
    {
        /// A work queue over block elements of a background model, edited
        /// through a constraint modifier (which, with the model, its editor
        /// and builder, must outlive the queue).
        template< typename T >
        class BackgroundBRepOrchestrator
          : public BackgroundOrchestrator< BackgroundBRep, BlockElement< T > >
        {
        public:
            [[nodiscard]] const BackgroundBRepConstraintModifier&
            constraint_modifier() const
            {
                return constraint_modifier_;
            }

            [[nodiscard]] BackgroundBRepConstraintModifier&
            constraint_modifier()
            {
                return constraint_modifier_;
            }

        protected:
            explicit BackgroundBRepOrchestrator(
              BackgroundBRepConstraintModifier& modifier )
              : BackgroundOrchestrator< BackgroundBRep, BlockElement< T > >(
                  modifier.brep() )
              , constraint_modifier_( modifier )
            {
            }

            [[nodiscard]] const BackgroundSolid& solid(
              const Block< 3 >& block ) const
            {
                return this->mesh().background_solid( block );
            }

            /// The unique vertex of a vertex of the block's mesh.
            [[nodiscard]] index_t unique_vertex( const Block< 3 >& block,
                                                 index_t vertex ) const
            {
                return this->mesh().unique_vertex(
                  { block.component_id(), vertex } );
            }

        private:
            BackgroundBRepConstraintModifier& constraint_modifier_;
        };
    } // namespace internal
} // namespace quarn
