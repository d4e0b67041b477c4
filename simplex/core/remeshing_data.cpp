/*
 * Prepares and holds the two models of a remeshing: the background, which takes over the input and
 * has its surfaces split, and the output, which receives the matching components. Impl::create
 * makes the refusals while the input is still intact, then a constructor fills the output mapping
 * and runs the Splitter on the background. The accessors hand out this shared state through
 * references. Access to the background ends with release_background, after which the output, the
 * metric and the mapping remain usable.
 */
#include <absl/container/fixed_array.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/section_geometric_modifier.h>
#include <kernova/async/task.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/section.h>
#include <kernova/model/section_builder.h>
#include <simplex/core/finite_coordinates.h>
#include <simplex/core/remeshed_size.h>
#include <simplex/core/remeshing_data.h>
#include <simplex/core/splitter.h>
#include <optional>

namespace
{
    // Unique vertices are tested apart from the components because a model can hold some without
    // having any component. Blocks are counted for a 3D model only, behind if constexpr, so the
    // call is not compiled for a Section.
    template< typename M >
    bool is_model_empty( const M& model )
    {
        quarn::index_t nb_components = model.nb_corners() + model.nb_lines() +
                                       model.nb_surfaces() +
                                       model.nb_model_boundaries();
        if constexpr ( M::dim == 3 )
        {
            nb_components += model.nb_blocks();
        }
        return nb_components == 0 && model.nb_unique_vertices() == 0;
    }
} // namespace

namespace quarn
{
    // The declaration order of the members matters: each builder refers to its model and each
    // modifier to its model and builder, so they are constructed in that order and destroyed in
    // reverse. Moving or copying an Impl would leave those references on the old object, hence its
    // place behind a unique_ptr.
    template< typename M >
    class RemeshingData< M >::Impl
    {
    public:
        // The builder and the modifier are given the member background, not the parameter input,
        // whose content has just been moved out.
        Impl( M&& input, M& output_model, const Metric< dimension >& target )
          : background( std::move( input ) )
          , background_builder( std::in_place, background )
          , background_modifier(
              std::in_place, background, *background_builder )
          , output( output_model )
          , output_builder( output )
          , output_modifier( output, output_builder )
          , metric( target )
        {
        }

        /// Refuses, before anything is moved, a non-finite coordinate, a
        /// non-empty output and, when the whole input is remeshed, an
        /// expected output above the bound of check_remeshed_size.
        static std::unique_ptr< Impl > create(
          M&& input,
          M& output_model,
          const Metric< dimension >& target,
          bool whole )
        {
            // This comes first because the size estimate computes areas and lengths from these
            // same coordinates.
            internal::check_finite_coordinates( input, "RemeshingData" );
            // The estimate covers the whole model, so it would count too much when only listed
            // components are remeshed.
            if ( whole )
            {
                check_remeshed_size( estimate_remeshed_size( input, target ),
                                     "RemeshingData" );
            }
            if ( !is_model_empty( output_model ) )
            {
                throw KernovaException(
                  "[RemeshingData] The output model must be empty" );
            }
            // std::move is a mere cast here; the content leaves input when Impl initialises its
            // background, after all the checks have passed.
            return std::make_unique< Impl >(
              std::move( input ), output_model, target );
        }

        // The identifiers in components are those of the background; clear_meshes turns them into
        // output identifiers before the lambda sees them.
        void clear_line_mesh( const ComponentFilter& components )
        {
            clear_meshes( components,
                          "Line",
                          [this]( const uuid& id )
                          {
                              output_builder.update_line_mesh(
                                output.line( id ),
                                EdgedCurve< dimension >::create() );
                          } );
        }

        void clear_surface_mesh( const ComponentFilter& components )
        {
            clear_meshes( components,
                          "Surface",
                          [this]( const uuid& id )
                          {
                              output_builder.update_surface_mesh(
                                output.surface( id ),
                                TriangulatedSurface< dimension >::create() );
                          } );
        }

        // Does nothing for a Section, whose filter therefore needs no "Block" key.
        void clear_other_mesh( const ComponentFilter& components )
        {
            if constexpr ( dimension == 3 )
            {
                clear_meshes( components,
                              "Block",
                              [this]( const uuid& id )
                              {
                                  output_builder.update_block_mesh(
                                    output.block( id ),
                                    TetrahedralSolid< 3 >::create() );
                              } );
            }
        }

    private:
        // Looks up the list and the mapping of one component type, then calls clear with the
        // output identifier of each listed component. Both lookups precede the loop, so a missing
        // key raises before any mesh of that type is emptied, whereas an unknown identifier raises
        // after those listed ahead of it were cleared.
        template< typename Clear >
        void clear_meshes( const ComponentFilter& components,
                           std::string type_name,
                           Clear&& clear )
        {
            const ComponentType type{ std::move( type_name ) };
            const auto& listed = components.at( type );
            const auto& mapping = output_mapping.mapping( type );
            for ( const auto& id : listed )
            {
                clear( mapping.in2out( id ) );
            }
        }

    public:
        M background;
        /// Empty once the background is released.
        std::optional< Builder > background_builder;
        // Also serves as the mark that the background is still held: check_background tests this
        // member alone.
        std::optional< Modifier > background_modifier;
        M& output;
        Builder output_builder;
        Modifier output_modifier;
        // Empty until a constructor assigns it; its "in" side is the background and its "out" side
        // the output.
        ModelCopyMapping output_mapping;
        const Metric< dimension >& metric;
        /// Set by free_surfaces_once_copied.
        bool frees_copied_surfaces{ false };
    };

    template< typename M >
    RemeshingData< M >::RemeshingData( M&& input,
                                       M& output,
                                       const Metric< dimension >& metric )
      : impl_( Impl::create( std::move( input ), output, metric, true ) )
    {
        auto& impl = *impl_;
        // Declared outside the group so that its result can still be read once the group has
        // ended.
        async::Task< void > copy;
        // The copy reads components and relationships only, the split
        // edits meshes and unique vertices only. The group joins the copy
        // on every exit; a failed split is raised before a failed copy.
        async::run_group(
          [&]( async::TaskGroup& group )
          {
              copy = group.spawn(
                [&impl]
                {
                    // The components go first, since copying the relationships needs the mapping
                    // this call returns.
                    impl.output_mapping =
                      impl.output_builder.copy_components( impl.background );
                    impl.output_builder.copy_relationships( impl.output_mapping,
                                                            impl.background );
                } );
              // The identifiers are gathered into an array of their own, which the Splitter takes
              // as the list of surfaces to work on. Up to 16 of them need no heap allocation.
              absl::FixedArray< uuid, 16 > surfaces(
                impl.background.nb_surfaces() );
              index_t s = 0;
              for ( const auto& surface : impl.background.surfaces() )
              {
                  surfaces[s++] = surface.id();
              }
              // The split runs in the group's own body while the spawned task copies.
              internal::Splitter< M > splitter{ impl.background,
                                                *impl.background_modifier,
                                                impl.metric,
                                                surfaces };
              splitter.split();
          } );
        // Raises here an exception thrown by the copy task.
        copy.get();
    }

    template< typename M >
    RemeshingData< M >::RemeshingData( M&& input,
                                       M& output,
                                       const Metric< dimension >& metric,
                                       const ComponentFilter& components )
      : impl_( Impl::create( std::move( input ), output, metric, false ) )
    {
        auto& impl = *impl_;
        // The copy must end before the split starts: unlike in the other constructor it includes
        // the meshes, and the output must receive them as they were in the input.
        impl.output_mapping = impl.output_builder.copy( impl.background );
        {
            internal::Splitter< M > splitter{ impl.background,
                                              *impl.background_modifier,
                                              impl.metric,
                                              components.at(
                                                ComponentType{ "Surface" } ) };
            splitter.split();
        }
        // Emptied after the full copy, so that components not listed keep their copied meshes in
        // the output.
        impl.clear_line_mesh( components );
        impl.clear_surface_mesh( components );
        impl.clear_other_mesh( components );
    }

    // Defined here because destroying the unique_ptr needs the complete Impl, which the header
    // only declares.
    template< typename M >
    RemeshingData< M >::~RemeshingData() = default;

    // Testing the modifier is enough for all three background accessors, as release_background
    // resets it together with the builder.
    template< typename M >
    void RemeshingData< M >::check_background() const
    {
        if ( !impl_->background_modifier )
        {
            throw KernovaException(
              "[RemeshingData] The background model was released" );
        }
    }

    template< typename M >
    const M& RemeshingData< M >::background() const
    {
        check_background();
        return impl_->background;
    }

    template< typename M >
    auto RemeshingData< M >::background_builder() -> Builder&
    {
        check_background();
        return *impl_->background_builder;
    }

    template< typename M >
    auto RemeshingData< M >::background_modifier() -> Modifier&
    {
        check_background();
        return *impl_->background_modifier;
    }

    // The modifier goes first because it refers to the builder and the background, then the
    // builder, then the model. References to either obtained earlier dangle afterwards, while one
    // to the background then reads an empty model. A second call is harmless: it resets empty
    // optionals and assigns another empty model.
    template< typename M >
    void RemeshingData< M >::release_background()
    {
        impl_->background_modifier.reset();
        impl_->background_builder.reset();
        impl_->background = M{};
    }

    template< typename M >
    void RemeshingData< M >::free_surfaces_once_copied()
    {
        check_background();
        // The editor keeps one editor per mesh it edited, and each takes
        // its attribute off its mesh when destroyed: none may outlive the
        // mesh it edits.
        impl_->background_modifier.reset();
        // The new modifier works on the same background and builder but starts without per-mesh
        // editors. Callers should fetch background_modifier() again after this call.
        impl_->background_modifier.emplace(
          impl_->background, *impl_->background_builder );
        impl_->frees_copied_surfaces = true;
    }

    template< typename M >
    bool RemeshingData< M >::frees_surfaces_once_copied() const
    {
        return impl_->frees_copied_surfaces;
    }

    // The guards only read shared state, so threads may pass them together as long as none calls
    // release_background or free_surfaces_once_copied meanwhile. The mesh is replaced through the
    // builder, so the modifier takes no part.
    template< typename M >
    void RemeshingData< M >::free_copied_surface( const uuid& surface )
    {
        check_background();
        if ( !impl_->frees_copied_surfaces )
        {
            throw KernovaException( "[RemeshingData] Surface ",
              surface.string(),
              " cannot be freed: the background surfaces are kept" );
        }
        impl_->background_builder->set_surface_mesh(
          surface, TriangulatedSurface< dimension >::create() );
    }

    // Needs no check_background: the output belongs to the caller and stays reachable after the
    // release.
    template< typename M >
    const M& RemeshingData< M >::output() const
    {
        return impl_->output;
    }

    template< typename M >
    auto RemeshingData< M >::output_builder() -> Builder&
    {
        return impl_->output_builder;
    }

    template< typename M >
    auto RemeshingData< M >::output_modifier() -> Modifier&
    {
        return impl_->output_modifier;
    }

    // The dimension is spelled through RemeshingData< M > because a leading return type is read
    // before the class scope opens; the functions returning auto avoid this with a trailing type.
    template< typename M >
    const Metric< RemeshingData< M >::dimension >& RemeshingData< M >::metric()
      const
    {
        return impl_->metric;
    }

    template< typename M >
    ModelCopyMapping& RemeshingData< M >::output_mapping()
    {
        return impl_->output_mapping;
    }

    // Picks the mapping of the component's type, then goes from background to output;
    // from_output_id takes the opposite way.
    template< typename M >
    const uuid& RemeshingData< M >::output_id( const ComponentID& id ) const
    {
        return impl_->output_mapping.mapping( id.type() ).in2out( id.id() );
    }

    template< typename M >
    const uuid& RemeshingData< M >::from_output_id(
      const ComponentID& id ) const
    {
        return impl_->output_mapping.mapping( id.type() ).out2in( id.id() );
    }

    template class RemeshingData< BRep >;
    template class RemeshingData< Section >;
} // namespace quarn
