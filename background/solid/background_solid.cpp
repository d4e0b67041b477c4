/*
 * Assembles a tetrahedral mesh that carries an element search and macro information, and turns it
 * back into a plain solid. Construction follows a fixed order: storage is taken or copied, the
 * search is built, edges and facets are enabled, and macro attributes are bound to the managers of
 * those indexes. Cloning goes through a plain solid and this same constructor. Both exports to a
 * plain solid drop the macro attributes first and the deactivated elements second.
 */
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_builder.h>
#include <common/modifier/tetrahedral_solid_modifier.h>
#include <exception>
#include <kernova/async/task.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>

namespace
{
    /// Deletes the six macro attributes, from the indexes that exist.
    void clean_macro_attributes( const quarn::TetrahedralSolid< 3 >& solid )
    {
        // An index that is not enabled is replaced by an empty manager, so edges() and facets()
        // are only called when they exist. A solid with edges but no facets passes its own edge
        // manager and no_facets.
        quarn::AttributeManager no_edges;
        quarn::AttributeManager no_facets;
        quarn::internal::MacroInfo3D::clean_background_solid_attributes(
          solid.vertex_attribute_manager(),
          solid.are_edges_enabled() ? solid.edges().edge_attribute_manager()
                                    : no_edges,
          solid.are_facets_enabled() ? solid.facets().facet_attribute_manager()
                                     : no_facets,
          solid.polyhedron_attribute_manager() );
    }

    /// Removes the deactivated elements and the "quarn_active" flags.
    void remove_inactive_elements(
      const quarn::TetrahedralSolid< 3 >& solid,
      quarn::TetrahedralSolidBuilder< 3 >& builder )
    {
        // This is the plain modifier, so the element search of a background solid is not refreshed
        // here. Both callers hand out a solid without one.
        quarn::TetrahedralSolidModifier modifier{ solid, builder };
        modifier.clean();
    }
} // namespace

namespace quarn
{
    namespace internal
    {
        BackgroundSolid::BackgroundSolid() = default;

        BackgroundSolid::BackgroundSolid( TetrahedralSolid< 3 >&& solid )
        {
            // The name must match exactly: a BackgroundSolid derives from the default solid but
            // reports its own name, so it is copied.
            if ( solid.impl_name() ==
                 KernovaTetrahedralSolid< 3 >::impl_name_static() )
            {
                KernovaTetrahedralSolid< 3 >::operator=( std::move(
                  dynamic_cast< KernovaTetrahedralSolid< 3 >& >( solid ) ) );
            }
            else
            {
                KernovaTetrahedralSolidBuilder< 3 > copier{ *this };
                copier.copy( solid );
            }
            // The tree is built from the vertices and tetrahedra, so both branches above must have
            // filled the storage first.
            BackgroundSolidBuilder builder{ *this };
            builder.reinitialize_elements_tree( *this );
            {
                // Both indexes read the solid only and fill distinct
                // members: they are built at once.
                async::TaskGroup group;
                const auto facets =
                  group.spawn( [this] { this->enable_facets(); } );
                // An edge failure is held until the facet task, which writes to this same object,
                // has been waited for. The constructor thus does not start unwinding while the
                // task may still run.
                std::exception_ptr edges_error;
                try
                {
                    enable_edges();
                }
                catch ( ... )
                {
                    edges_error = std::current_exception();
                }
                group.wait();
                // If this throws, the edge error kept above is not rethrown: a facet failure wins
                // over an edge failure.
                facets.get();
                if ( edges_error )
                {
                    std::rethrow_exception( edges_error );
                }
            }
            // The macro attributes live in the edge and facet managers too, so this must follow
            // both index builds.
            initialize_macro_info_data_base( vertex_attribute_manager(),
                                             edges().edge_attribute_manager() );
            initialize_macro_info_3d_data_base(
              vertex_attribute_manager(),
              facets().facet_attribute_manager(),
              polyhedron_attribute_manager() );
        }

        BackgroundSolid::BackgroundSolid( BackgroundSolid&& ) noexcept =
          default;

        BackgroundSolid& BackgroundSolid::operator=(
          BackgroundSolid&& ) noexcept = default;

        BackgroundSolid::~BackgroundSolid() = default;

        MeshImpl BackgroundSolid::impl_name_static()
        {
            return MeshImpl{ "BackgroundSolid" };
        }

        MeshImpl BackgroundSolid::impl_name() const
        {
            return impl_name_static();
        }

        std::unique_ptr< BackgroundSolid > BackgroundSolid::clone() const
        {
            // The copy goes into a default solid so that the constructor can take its storage over
            // instead of copying twice. The search is rebuilt, not copied.
            auto copy = TetrahedralSolid< 3 >::create();
            auto builder = TetrahedralSolidBuilder< 3 >::create( *copy );
            builder->copy_identifier( *this );
            builder->copy( *this );
            return std::make_unique< BackgroundSolid >( std::move( *copy ) );
        }

        std::unique_ptr< TetrahedralSolid< 3 > > BackgroundSolid::clone_solid()
          const
        {
            auto copy = TetrahedralSolid< 3 >::create();
            auto builder = TetrahedralSolidBuilder< 3 >::create( *copy );
            builder->copy( *this );
            clean_macro_attributes( *copy );
            remove_inactive_elements( *copy, *builder );
            return copy;
        }

        KernovaTetrahedralSolid< 3 > BackgroundSolid::release_solid()
        {
            clean_macro_attributes( *this );
            const auto builder = TetrahedralSolidBuilder< 3 >::create( *this );
            remove_inactive_elements( *this, *builder );
            // Only the mesh base is moved out. The element search and macro information stay
            // behind and no longer match the emptied storage.
            return KernovaTetrahedralSolid< 3 >{ std::move(
              static_cast< KernovaTetrahedralSolid< 3 >& >( *this ) ) };
        }

        PolyhedronFacet BackgroundSolid::one_border_polyhedron_facet() const
        {
            // The border tetrahedron comes from the snapshot, which may be older than the mesh, so
            // its index is checked against the current count.
            const auto tetrahedron = initial_border_element();
            if ( tetrahedron == NO_ID || tetrahedron >= nb_polyhedra() )
            {
                return {};
            }
            for ( const local_index_t v : { 0, 1, 2, 3 } )
            {
                const auto vertex = polyhedron_vertex( { tetrahedron, v } );
                for ( const auto& around : polyhedra_around_vertex( vertex ) )
                {
                    for ( const local_index_t f : { 0, 1, 2, 3 } )
                    {
                        const PolyhedronFacet facet{ around.polyhedron_id, f };
                        // Local facet f lies opposite local vertex f, so it does not touch that
                        // vertex. With vertex_id 2, facets 0, 1 and 3 are tested.
                        if ( f != around.vertex_id &&
                             is_polyhedron_facet_on_border( facet ) )
                        {
                            return facet;
                        }
                    }
                }
            }
            return {};
        }
    } // namespace internal
} // namespace quarn
