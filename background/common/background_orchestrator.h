#pragma once

#include <background/common/modifiable_object.h>
#include <background/common/orchestrator.h>

namespace quarn
{
    namespace internal
    {
        /// A work queue over the elements of a background mesh, bound to the
        /// mesh and its editor (which must outlive it).
        template< typename Mesh, typename T >
        class BackgroundOrchestrator : public Orchestrator< T >
        {
        public:
            const ModifiableObject< Mesh >& modifiable_object() const
            {
                return mesh_;
            }

            ModifiableObject< Mesh >& modifiable_object()
            {
                return mesh_;
            }

        protected:
            explicit BackgroundOrchestrator( ModifiableObject< Mesh >& mesh )
              : mesh_( mesh )
            {
            }

            const Mesh& mesh() const
            {
                return mesh_.object;
            }

            typename ModifiableObject< Mesh >::Modifier& modifier() const
            {
                return mesh_.modifier;
            }

        private:
            ModifiableObject< Mesh >& mesh_;
        };
    } // namespace internal
} // namespace quarn
