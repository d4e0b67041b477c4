#pragma once

#include <background/common/element_search.h>
#include <background/solid/macro_info_builder_3d.h>
#include <kernova/mesh/builder/kernova_tetrahedral_solid_builder.h>

namespace quarn
{
    namespace internal
    {
        class BackgroundSolid;

        /// Builder of a BackgroundSolid: the tetrahedral solid builder, the
        /// element-search rebuild and the macro-information writer.
        class BackgroundSolidBuilder
          : public KernovaTetrahedralSolidBuilder< 3 >,
            public ElementSearchBuilder< TetrahedralSolid< 3 > >,
            public MacroInfoBuilder3D
        {
        public:
            /// The solid must outlive the builder.
            explicit BackgroundSolidBuilder( BackgroundSolid& solid );

            /// The builder factory's constructor: raises std::bad_cast when
            /// the mesh is not a BackgroundSolid.
            BackgroundSolidBuilder( VertexSet& vertex_set,
                                    MeshBuilderFactoryKey key );

            BackgroundSolidBuilder( const BackgroundSolidBuilder& ) = delete;
            BackgroundSolidBuilder& operator=(
              const BackgroundSolidBuilder& ) = delete;

            ~BackgroundSolidBuilder() override;

            /// Copies the contents into the bound solid, which must be
            /// empty; its element search and macro handles are untouched.
            void copy( const BackgroundSolid& solid );

            using KernovaTetrahedralSolidBuilder< 3 >::copy;

        private:
            BackgroundSolid& solid_;
        };
    } // namespace internal
} // namespace quarn
