/*
 * Holds a BRep as a background model while it is sampled, then gives it back without the marks
 * added for that purpose. Construction checks the caller's model, moves it in, numbers its
 * triangles and tetrahedra through an attribute, and records the surfaces on the matching block
 * facets. The update queries use these numbers to trace an element to those that replaced it.
 * Releasing the model strips the numbers and facet records, then drops the modifier and builder;
 * from then on the methods that depend on them throw.
 */
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <atomic>
#include <background/brep/background_brep.h>
#include <background/brep/background_brep_builder.h>
#include <background/brep/background_brep_checks.h>
#include <background/brep/background_brep_modifier.h>
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_builder.h>
#include <deque>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/helpers/component_mesh_polygons.h>
#include <simplex/core/finite_coordinates.h>
#include <simplex/core/sampling_data.h>
#include <string_view>

namespace
{
    constexpr std::string_view SAMPLING_ATTRIBUTE{ "SamplingData attribute" };

    /// Shared by every sampling data of the process: no two tags share a
    /// value.
    std::atomic< quarn::index_t > vertex_tag_counter{ 0 };

    /// The solid facet with the vertices of the polyhedron facet.
    quarn::index_t solid_facet( const quarn::internal::BackgroundSolid& solid,
                                const quarn::PolyhedronFacet& facet )
    {
        // The lookup gives an optional, and value() throws when the solid has no facet with these
        // vertices, so callers need no test of their own.
        return solid.facets()
          .facet_from_vertices( solid.polyhedron_facet_vertices( facet ) )
          .value();
    }

    /// The elements reached from the seeds, through the neighbours, whose
    /// value is the searched one, in the order they are found.
    template< typename Seed, typename Neighbours >
    std::vector< quarn::index_t > descendants(
      const quarn::VariableAttribute< unsigned int >& attribute,
      quarn::index_t searched,
      Seed&& seed,
      Neighbours&& neighbours )
    {
        // Breadth-first walk. Elements are tested when they leave the queue, not when they enter
        // it, so seeds and neighbours may contain duplicates and NO_ID.
        std::deque< quarn::index_t > queue;
        seed( queue );
        absl::flat_hash_set< quarn::index_t > visited;
        std::vector< quarn::index_t > result;
        while ( !queue.empty() )
        {
            const auto element = queue.front();
            queue.pop_front();
            // NO_ID is tested first, so it never reaches the attribute, where it is no valid
            // index. insert reports false for an element already seen, which also ends cycles
            // between neighbours.
            if ( element == quarn::NO_ID || !visited.insert( element ).second )
            {
                continue;
            }
            // The walk stops at a mismatch, whose neighbours are not queued. An element with the
            // right value is thus found only if it is a seed or a chain of matching elements links
            // it to one.
            if ( attribute.value( element ) != searched )
            {
                continue;
            }
            result.push_back( element );
            neighbours( element, queue );
        }
        return result;
    }
} // namespace

namespace quarn
{
    class SamplingData< BRep >::Impl
    {
    public:
        using Attribute = VariableAttribute< unsigned int >;

        // The metric is kept by reference and must outlive this object. The body starts after all
        // members exist, which both steps need: numbering fills element_attributes, and the
        // constraints use the builder and the tag.
        Impl( BRep& caller, const Metric< 3 >& target )
          : model( checked( caller ) )
          , builder(
              std::make_unique< internal::BackgroundBRepBuilder >( model ) )
          , modifier(
              std::make_unique< internal::BackgroundBRepModifier >( model,
                                                                    *builder ) )
          , metric( target )
        {
            for ( const auto& surface : model.surfaces() )
            {
                register_attribute(
                  surface.id(),
                  surface.get_mesh().polygon_attribute_manager(),
                  surface.get_mesh().nb_polygons() );
            }
            for ( const auto& block : model.blocks() )
            {
                register_attribute(
                  block.id(),
                  block.get_mesh().polyhedron_attribute_manager(),
                  block.get_mesh().nb_polyhedra() );
            }
            add_surface_constraints();
        }

        void check_not_released() const
        {
            // Releasing resets the builder, so a null builder is itself the released state and no
            // separate flag has to be kept in step.
            if ( !builder )
            {
                throw KernovaException(
                  "[SamplingData] Model already released" );
            }
        }

        // Files each surface under the common tag, with its rank as element id: the first surface
        // gets 0, the second 1. A polygon is recorded in every block that block_facets lists for
        // it, so one surface can mark facets in several solids.
        void add_surface_constraints()
        {
            absl::flat_hash_map<
              uuid,
              std::unique_ptr< internal::BackgroundSolidBuilder > >
              solid_builders;
            index_t ordinal = 0;
            for ( const auto& surface : model.surfaces() )
            {
                const auto& mesh = surface.get_mesh();
                for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
                {
                    const auto polygons =
                      component_mesh_polygons( model, surface, p );
                    for ( const auto& [block_id, facets] :
                          polygons.block_facets )
                    {
                        const auto& solid =
                          model.background_solid( model.block( block_id ) );
                        // One builder per block serves all the polygons beside it. The subscript
                        // creates a null entry on first use, which the test below fills.
                        auto& solid_builder = solid_builders[block_id];
                        if ( !solid_builder )
                        {
                            solid_builder =
                              builder->background_solid_builder( block_id );
                        }
                        for ( const auto& facet : facets )
                        {
                            // The call below takes a span made from the address of this id and a
                            // length of 1, so the id needs a named variable that lives through the
                            // call.
                            const index_t solid_facet_id =
                              solid_facet( solid, facet );
                            solid_builder->add_macro_facet_info(
                              tag, ordinal, { &solid_facet_id, 1 } );
                        }
                    }
                }
                // Advances once per surface, even if none of its polygons touches a block, so the
                // ordinal stays equal to the rank in surfaces().
                ordinal++;
            }
        }

        // Searches the solids for the tag instead of replaying add_surface_constraints: tetrahedra
        // may have been replaced since construction, so the facets that carry the records now need
        // not be those marked at the start.
        void remove_surface_constraints()
        {
            for ( const auto& block : model.blocks() )
            {
                const auto& solid = model.background_solid( block );
                auto solid_builder =
                  builder->background_solid_builder( block.id() );
                std::vector< index_t > indices;
                for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
                {
                    for ( local_index_t f = 0; f < 4; f++ )
                    {
                        const PolyhedronFacet facet{ t, f };
                        if ( !solid.is_polyhedron_facet_on_border( facet ) )
                        {
                            continue;
                        }
                        const auto facet_id = solid_facet( solid, facet );
                        indices.clear();
                        for ( const auto& entry :
                              solid.component_facets( facet_id ) )
                        {
                            // Other meshes can have entries on the same facet. Those stay, as the
                            // tag singles out the ones made here.
                            if ( entry.mesh_id == tag )
                            {
                                indices.push_back( entry.element_id );
                            }
                        }
                        // Removal waits until the scan is over, because it changes the list that
                        // the scan reads.
                        for ( const auto index : indices )
                        {
                            solid_builder->remove_macro_facet_info(
                              tag, index, facet_id );
                        }
                    }
                }
            }
        }

        /// The triangles of the blocks' facets that carry a component facet
        /// and lie on an active tetrahedron, each with points of its own.
        std::unique_ptr< TriangulatedSurface< 3 > > output_facets() const
        {
            // Relies on the modifier to tell active tetrahedra from replaced ones, so it has to
            // run before the model is released.
            auto surface = TriangulatedSurface< 3 >::create();
            auto surface_builder = SurfaceMeshBuilder< 3 >::create( *surface );
            for ( const auto& block : model.blocks() )
            {
                const auto& solid = model.background_solid( block );
                // Facet ids are local to a solid, hence one array per block. A facet between two
                // tetrahedra of a block comes out once, while one between two blocks comes out
                // once for each of them.
                std::vector< bool > done( solid.facets().nb_facets(), false );
                for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
                {
                    // Tested before done is written, so an inactive tetrahedron cannot hide a
                    // facet from an active one that also has it.
                    if ( !modifier->is_tetrahedron_active( block, t ) )
                    {
                        continue;
                    }
                    for ( local_index_t f = 0; f < 4; f++ )
                    {
                        const auto facet_id = solid_facet( solid, { t, f } );
                        if ( done[facet_id] ||
                             solid.component_facets( facet_id ).empty() )
                        {
                            continue;
                        }
                        done[facet_id] = true;
                        std::vector< index_t > vertices;
                        for ( const auto v :
                              solid.facets().facet_vertices( facet_id ) )
                        {
                            vertices.push_back( surface_builder->create_point(
                              solid.point( v ) ) );
                        }
                        surface_builder->create_polygon( vertices );
                    }
                }
            }
            return surface;
        }

    private:
        /// The caller's model, once the refusals have passed.
        static BRep&& checked( BRep& caller )
        {
            // Both checks come before the cast: if one throws, the caller's model has not been
            // moved from. The move itself takes place when the model member is built from the
            // returned reference.
            internal::check_finite_coordinates( caller, "SamplingData" );
            internal::check_blocks_convertible( caller );
            return std::move( caller );
        }

        // An attribute of this name may already be on the mesh, so the loop overwrites every value
        // and each element starts with its own index. NO_ID is the default for an element given no
        // value. The shared pointer is stored by component id for the update queries.
        void register_attribute( const uuid& id,
                                 AttributeManager& manager,
                                 index_t nb_elements )
        {
            auto attribute =
              manager.find_or_create_attribute< VariableAttribute,
                                                unsigned int >(
                SAMPLING_ATTRIBUTE, NO_ID, AttributeProperties{ true, false } );
            for ( index_t e = 0; e < nb_elements; e++ )
            {
                attribute->set_value( e, e );
            }
            element_attributes.emplace( id, std::move( attribute ) );
        }

    public:
        // Has to stay declared before builder and modifier. Members are initialised in this order,
        // and each of the two needs what comes before it; destruction runs in reverse, so both are
        // gone before the model they refer to.
        internal::BackgroundBRep model;
        std::unique_ptr< internal::BackgroundBRepBuilder > builder;
        std::unique_ptr< internal::BackgroundBRepModifier > modifier;
        const Metric< 3 >& metric;
        std::mutex mutex;
        absl::flat_hash_map< uuid, std::shared_ptr< Attribute > >
          element_attributes;
        // Mesh id of the surface records on the facets. Adding and removing both go by it, so it
        // must not change in between.
        uuid tag;
    };

    SamplingData< BRep >::SamplingData( BRep& model, const Metric< 3 >& metric )
      : impl_( std::make_unique< Impl >( model, metric ) )
    {
    }

    // Defined here, where Impl is a complete type, because the unique_ptr needs its destructor.
    SamplingData< BRep >::~SamplingData() = default;

    // Unlike builder() and modifier(), this makes no check for a released model.
    const BRep& SamplingData< BRep >::model() const
    {
        return impl_->model;
    }

    internal::BackgroundBRepBuilder& SamplingData< BRep >::builder()
    {
        impl_->check_not_released();
        return *impl_->builder;
    }

    internal::BackgroundBRepModifier& SamplingData< BRep >::modifier()
    {
        impl_->check_not_released();
        return *impl_->modifier;
    }

    const Metric< 3 >& SamplingData< BRep >::metric() const
    {
        return impl_->metric;
    }

    // The methods of this class do not lock it themselves, so callers that share the object have
    // to agree on when to hold it.
    std::mutex& SamplingData< BRep >::mutex()
    {
        return impl_->mutex;
    }

    void SamplingData< BRep >::tag_unique_vertices(
      absl::Span< const index_t > unique_vertices )
    {
        impl_->check_not_released();
        const auto nb = impl_->model.nb_unique_vertices();
        // All ids are checked before the first tag is made, so one bad id leaves the model and the
        // counter as they were. With 10 unique vertices, 9 passes and 10 throws.
        for ( const auto v : unique_vertices )
        {
            if ( v >= nb )
            {
                throw KernovaException( "[SamplingData::tag_unique_vertices] "
                                        "Unique vertex ",
                                        v,
                                        " does not exist" );
            }
        }
        // Each vertex gets a fresh value under the model's own id. With the counter at 5, the span
        // { 8, 3 } gives value 5 to vertex 8 and 6 to vertex 3. A vertex listed twice receives two
        // tags.
        for ( const auto v : unique_vertices )
        {
            impl_->builder->add_macro_vertex_info(
              impl_->model.id(), vertex_tag_counter.fetch_add( 1 ), v );
        }
    }

    // Recognises tags by the model's id, so no list of them is kept. Every entry under that id
    // goes, whichever call made it, while the entries of other components stay.
    void SamplingData< BRep >::release_tagged_vertices()
    {
        impl_->check_not_released();
        const auto& model = impl_->model;
        std::vector< index_t > indices;
        for ( const auto& block : model.blocks() )
        {
            const auto& solid = model.background_solid( block );
            auto solid_builder =
              impl_->builder->background_solid_builder( block.id() );
            for ( index_t v = 0; v < solid.nb_vertices(); v++ )
            {
                indices.clear();
                for ( const auto& entry : solid.component_vertices( v ) )
                {
                    if ( entry.component_id == model.id() )
                    {
                        indices.push_back( entry.vertex );
                    }
                }
                // Done after the scan for the same reason as with facets: the entries must not
                // change while they are being read.
                for ( const auto index : indices )
                {
                    solid_builder->remove_macro_vertex_info(
                      model.id(), index, v );
                }
            }
        }
    }

    // An active triangle is its own answer. For a replaced one, the search starts from the
    // triangles now around its three vertices and spreads across edges: asking for 7 collects the
    // reachable triangles whose attribute is 7. The result is empty if none is found.
    std::vector< index_t > SamplingData< BRep >::updated_triangles(
      const Surface< 3 >& surface,
      index_t triangle ) const
    {
        impl_->check_not_released();
        if ( impl_->modifier->is_triangle_active( surface, triangle ) )
        {
            return { triangle };
        }
        // Throws std::out_of_range for a surface that was not in the model at construction.
        const auto& attribute = *impl_->element_attributes.at( surface.id() );
        const auto& mesh = surface.get_mesh();
        return descendants(
          attribute,
          triangle,
          [&]( std::deque< index_t >& queue )
          {
              // The replaced triangle's vertices are still read here, so it has to be in the mesh
              // under the same index. A neighbour touching two of them is queued twice, and the
              // walk drops the repeat.
              for ( const auto v : mesh.polygon_vertices( triangle ) )
              {
                  for ( const auto& around : mesh.polygons_around_vertex( v ) )
                  {
                      queue.push_back( around.polygon_id );
                  }
              }
          },
          [&]( index_t polygon, std::deque< index_t >& queue )
          {
              for ( local_index_t e = 0; e < 3; e++ )
              {
                  // An edge without a neighbour gives NO_ID, which the walk discards.
                  queue.push_back(
                    mesh.polygon_adjacent( { polygon, e } ).value_or( NO_ID ) );
              }
          } );
    }

    // Follows the same scheme as updated_triangles, with four vertices to start from and four
    // facets to cross.
    std::vector< index_t > SamplingData< BRep >::updated_tetrahedra(
      const Block< 3 >& block,
      index_t tetrahedron ) const
    {
        impl_->check_not_released();
        if ( impl_->modifier->is_tetrahedron_active( block, tetrahedron ) )
        {
            return { tetrahedron };
        }
        const auto& attribute = *impl_->element_attributes.at( block.id() );
        const auto& mesh = block.get_mesh();
        return descendants(
          attribute,
          tetrahedron,
          [&]( std::deque< index_t >& queue )
          {
              for ( local_index_t v = 0; v < 4; v++ )
              {
                  for ( const auto& around : mesh.polyhedra_around_vertex(
                          mesh.polyhedron_vertex( { tetrahedron, v } ) ) )
                  {
                      queue.push_back( around.polyhedron_id );
                  }
              }
          },
          [&]( index_t polyhedron, std::deque< index_t >& queue )
          {
              for ( local_index_t f = 0; f < 4; f++ )
              {
                  queue.push_back( mesh.polyhedron_adjacent( { polyhedron, f } )
                                     .value_or( NO_ID ) );
              }
          } );
    }

    // Unlike release_model, this keeps the builder and modifier, so work on the model can go on
    // afterwards.
    BRepGeometricModifier::BRepCleanMappings SamplingData< BRep >::clean_model()
    {
        impl_->check_not_released();
        return impl_->modifier->clean();
    }

    // Can succeed only once, as the resets make the guard throw on a second call. Vertex tags are
    // not removed here: release_tagged_vertices does that and needs the builder, so it has to be
    // called earlier.
    BRep SamplingData< BRep >::release_model()
    {
        impl_->check_not_released();
        auto& impl = *impl_;
        // The numbers have a meaning only for the update queries, so they are taken off the meshes
        // before the BRep leaves.
        for ( const auto& surface : impl.model.surfaces() )
        {
            surface.get_mesh().polygon_attribute_manager().delete_attribute(
              SAMPLING_ATTRIBUTE );
        }
        for ( const auto& block : impl.model.blocks() )
        {
            block.get_mesh().polyhedron_attribute_manager().delete_attribute(
              SAMPLING_ATTRIBUTE );
        }
        // Has to precede the resets, since it edits the solids through the builder.
        impl.remove_surface_constraints();
        // The editor refers to the builder: it goes first.
        impl.modifier.reset();
        impl.builder.reset();
        return impl.model.release_brep();
    }
} // namespace quarn
