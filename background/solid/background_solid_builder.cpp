/*
 * Builds a background solid by handing one solid to three base builders, so that mesh edits,
 * element search and macro information all act on the same object.
 */
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_builder.h>

namespace quarn
{
    namespace internal
    {
        BackgroundSolidBuilder::BackgroundSolidBuilder(
          BackgroundSolid& solid )
          : KernovaTetrahedralSolidBuilder< 3 >( solid ),
            ElementSearchBuilder< TetrahedralSolid< 3 > >( solid ),
            MacroInfoBuilder3D( solid ),
            solid_( solid )
        {
        }

        BackgroundSolidBuilder::BackgroundSolidBuilder(
          VertexSet& vertex_set, MeshBuilderFactoryKey )
          : BackgroundSolidBuilder(
            dynamic_cast< BackgroundSolid& >( vertex_set ) )
        {
        }

        BackgroundSolidBuilder::~BackgroundSolidBuilder() = default;

        void BackgroundSolidBuilder::copy( const BackgroundSolid& solid )
        {
            // The qualified name calls TetrahedralSolidBuilder's own copy without virtual
            // dispatch, so no override further down is run.
            TetrahedralSolidBuilder< 3 >::copy( solid );
        }
    } // namespace internal
} // namespace quarn
