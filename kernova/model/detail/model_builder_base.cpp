/*
 * Creates, removes, replaces and copies the components of a model while keeping its registrations
 * in step with its component collections. Creation funnels into insert_component, which stores the
 * component before registering it; removal and mesh replacement undo the registrations before
 * touching the stored object. The public per-kind functions only pick the component type for
 * private templates that do the work. Copying builds components first, then relations and unique
 * vertex ties, because both refer to components that must already exist. The state lives in the
 * model, which the base builders and this class reach through the same reference.
 */
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/solid_mesh_builder.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/builder/vertex_set_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/detail/model_builder_base.h>
#include <vector>

namespace quarn::internal
{
    namespace
    {
        // A name equal to the text of the component's own uuid counts as no name. The copy
        // functions rely on this: carrying such a name over to a component with a new uuid would
        // leave it labelled with the uuid of its source.
        template< typename Component >
        bool is_named( const Component& component )
        {
            return component.name() != component.id().string();
        }
    } // namespace

    // Every base gets the same model, so a change made through one is seen by the others. In 2D
    // the blocks base is NoBlocksBuilder, which only accepts the reference and stores nothing. The
    // model is held by reference and has to outlive the builder.
    template< index_t dimension >
    ModelBuilderBase< dimension >::ModelBuilderBase( Model& model )
      : CornersBuilder< dimension >( model )
      , LinesBuilder< dimension >( model )
      , SurfacesBuilder< dimension >( model )
      , OptionalBlocksBuilder< dimension >( model )
      , ModelBoundariesBuilder< dimension >( model )
      , RelationshipsBuilder( model )
      , VertexIdentifierBuilder( model )
      , IdentifierBuilder( model )
      , model_( model )
    {
    }

    template< index_t dimension >
    ModelBuilderBase< dimension >::~ModelBuilderBase() = default;

    // Common end of every creation path. Takes ownership of the component; if the requested uuid
    // is refused, the component is destroyed with the parameter and the model is left unchanged.
    template< index_t dimension >
    template< typename C >
    const uuid& ModelBuilderBase< dimension >::insert_component(
      std::unique_ptr< C > component,
      const std::optional< uuid >& id )
    {
        if ( id )
        {
            // Checked against the whole model rather than the collection of C, so a line cannot
            // take the uuid of a surface either.
            if ( model_.is_registered( *id ) )
            {
                throw KernovaException(
                  "[ModelBuilder] Cannot add a ",
                  C::component_type_static(),
                  " with uuid ",
                  id->string(),
                  ": a component of the model already has it" );
            }
            // The uuid has to be final before the insertion below, since the collection and the
            // registrations look the component up by it.
            ComponentAccess::set_id( *component, *id );
        }
        // Taken now because the component pointer is empty after the move.
        const auto component_id = component->component_id();
        model_.template modifiable_collection< C >().insert(
          std::move( component ) );
        this->register_component( component_id );
        // Model boundaries have no mesh, hence no mesh vertices to register; remove_component
        // makes the same distinction.
        if constexpr ( !std::is_same_v< C, ModelBoundary< dimension > > )
        {
            this->register_mesh_component( component_id );
        }
        // Read back from the stored component, so the reference does not point into a local. Copy
        // the uuid if it must survive the removal of the component.
        return model_.template collection< C >().at( component_id.id() ).id();
    }

    template< index_t dimension >
    template< typename C >
    const uuid& ModelBuilderBase< dimension >::create_component(
      std::unique_ptr< typename C::Mesh > mesh,
      const std::optional< uuid >& id )
    {
        // Refused before anything is built, so each mesh component created here starts with a mesh
        // and registering its vertices can rely on one.
        if ( !mesh )
        {
            throw KernovaException( "[ModelBuilder] Cannot add a ",
                                    C::component_type_static(),
                                    " without a mesh" );
        }
        return insert_component(
          ComponentAccess::create< C >( std::move( mesh ) ), id );
    }

    template< index_t dimension >
    const uuid& ModelBuilderBase< dimension >::create_model_boundary(
      const std::optional< uuid >& id )
    {
        return insert_component(
          ComponentAccess::create< ModelBoundary< dimension > >(), id );
    }

    // Makes an empty mesh and hands it to create_component without a uuid, so the component keeps
    // the one it was created with. The implementation must be one that produces a C::Mesh, since
    // the new mesh is requested as that type.
    template< index_t dimension >
    template< typename C >
    const uuid& ModelBuilderBase< dimension >::add_component(
      const std::optional< MeshImpl >& impl )
    {
        const auto mesh_impl =
          impl ? *impl : MeshFactory::default_impl( C::default_mesh_type() );
        return create_component< C >(
          detail::create_mesh_as< typename C::Mesh >( mesh_impl ) );
    }

    // Takes the component by reference, but only a component stored in this model is accepted.
    // That reference must not be used once the call has succeeded.
    template< index_t dimension >
    template< typename C >
    void ModelBuilderBase< dimension >::remove_component( const C& component )
    {
        // A copy, as the id is still needed by the steps that follow and by the error message.
        const auto id = component.component_id();
        const auto& components = model_.template collection< C >();
        // Comparing addresses as well as uuids matters because copy_keeping_identifiers gives two
        // models components with equal uuids. Passing the line of one model to the builder of the
        // other finds the uuid, sees another object and throws. The containment test comes first
        // so that at() is reached only for a known uuid.
        if ( !components.contains( id.id() ) ||
             &components.at( id.id() ) != &component )
        {
            throw KernovaException( "[ModelBuilder] Cannot remove ",
                                    id.string(),
                                    ": it is not a component of the model" );
        }
        if constexpr ( !std::is_same_v< C, ModelBoundary< dimension > > )
        {
            // Reverse order of insert_component: mesh vertices, then the component, then the
            // object itself, so no registration outlives what it describes.
            this->unregister_mesh_component( id );
        }
        this->unregister_component( id.id() );
        auto removed =
          model_.template modifiable_collection< C >().erase( id.id() );
    }

    // Swaps the mesh while the component keeps its uuid, name and relations. Both checks come
    // before the first change, so a refused call leaves the old mesh and its ties in place; the
    // mesh passed in is consumed either way.
    template< index_t dimension >
    template< typename C >
    void ModelBuilderBase< dimension >::update_component_mesh(
      const C& component,
      std::unique_ptr< typename C::Mesh > mesh )
    {
        const auto id = component.component_id();
        auto& components = model_.template modifiable_collection< C >();
        if ( !components.contains( id.id() ) ||
             &components.at( id.id() ) != &component )
        {
            throw KernovaException( "[ModelBuilder] Cannot update the mesh of ",
                                    id.string(),
                                    ": it is not a component of the model" );
        }
        if ( !mesh )
        {
            throw KernovaException( "[ModelBuilder] Cannot update the mesh of ",
                                    id.string(),
                                    " with no mesh" );
        }
        // The old vertices have to be untied while the old mesh is still the component's; indices
        // of the old mesh mean nothing in the new one. Mesh builders obtained earlier for this
        // component refer to the replaced mesh and must be dropped.
        this->unregister_mesh_component( id );
        components.set_mesh( id.id(), std::move( mesh ) );
        this->register_mesh_component( id );
    }

    // The builder edits the component's own mesh in place, not a copy, so it is usable only while
    // that mesh stays in the component.
    template< index_t dimension >
    template< typename C >
    std::unique_ptr< typename C::Builder >
    ModelBuilderBase< dimension >::component_mesh_builder( const uuid& id )
    {
        auto& component =
          model_.template modifiable_collection< C >().modifiable( id );
        return detail::create_mesh_builder_as< typename C::Builder >(
          component.get_modifiable_mesh() );
    }

    template< index_t dimension >
    const uuid& ModelBuilderBase< dimension >::add_corner()
    {
        return add_component< Corner< dimension > >( std::nullopt );
    }

    template< index_t dimension >
    const uuid& ModelBuilderBase< dimension >::add_corner(
      const MeshImpl& impl )
    {
        return add_component< Corner< dimension > >( impl );
    }

    template< index_t dimension >
    const uuid& ModelBuilderBase< dimension >::add_line()
    {
        return add_component< Line< dimension > >( std::nullopt );
    }

    template< index_t dimension >
    const uuid& ModelBuilderBase< dimension >::add_line( const MeshImpl& impl )
    {
        return add_component< Line< dimension > >( impl );
    }

    template< index_t dimension >
    const uuid& ModelBuilderBase< dimension >::add_surface()
    {
        return add_component< Surface< dimension > >( std::nullopt );
    }

    template< index_t dimension >
    const uuid& ModelBuilderBase< dimension >::add_surface(
      const MeshImpl& impl )
    {
        return add_component< Surface< dimension > >( impl );
    }

    // The constraint removes the block functions from the 2D builder, whose model has no block
    // collection to insert into.
    template< index_t dimension >
    const uuid& ModelBuilderBase< dimension >::add_block() requires(
      dimension == 3 )
    {
        return add_component< Block< 3 > >( std::nullopt );
    }

    template< index_t dimension >
    const uuid& ModelBuilderBase< dimension >::add_block(
      const MeshImpl& impl ) requires( dimension == 3 )
    {
        return add_component< Block< 3 > >( impl );
    }

    // Bypasses add_component, as a boundary has no mesh and so no implementation to choose.
    template< index_t dimension >
    const uuid& ModelBuilderBase< dimension >::add_model_boundary()
    {
        return create_model_boundary( std::nullopt );
    }

    template< index_t dimension >
    void ModelBuilderBase< dimension >::remove_corner(
      const Corner< dimension >& corner )
    {
        remove_component( corner );
    }

    template< index_t dimension >
    void ModelBuilderBase< dimension >::remove_line(
      const Line< dimension >& line )
    {
        remove_component( line );
    }

    template< index_t dimension >
    void ModelBuilderBase< dimension >::remove_surface(
      const Surface< dimension >& surface )
    {
        remove_component( surface );
    }

    template< index_t dimension >
    void ModelBuilderBase< dimension >::remove_block(
      const Block< 3 >& block ) requires( dimension == 3 )
    {
        remove_component( block );
    }

    template< index_t dimension >
    void ModelBuilderBase< dimension >::remove_model_boundary(
      const ModelBoundary< dimension >& boundary )
    {
        remove_component( boundary );
    }

    template< index_t dimension >
    std::unique_ptr< PointSetBuilder< dimension > >
    ModelBuilderBase< dimension >::corner_mesh_builder( const uuid& id )
    {
        return component_mesh_builder< Corner< dimension > >( id );
    }

    template< index_t dimension >
    std::unique_ptr< EdgedCurveBuilder< dimension > >
    ModelBuilderBase< dimension >::line_mesh_builder( const uuid& id )
    {
        return component_mesh_builder< Line< dimension > >( id );
    }

    template< index_t dimension >
    std::unique_ptr< SurfaceMeshBuilder< dimension > >
    ModelBuilderBase< dimension >::surface_mesh_builder( const uuid& id )
    {
        return component_mesh_builder< Surface< dimension > >( id );
    }

    template< index_t dimension >
    std::unique_ptr< SolidMeshBuilder< 3 > >
    ModelBuilderBase< dimension >::block_mesh_builder(
      const uuid& id ) requires( dimension == 3 )
    {
        return component_mesh_builder< Block< 3 > >( id );
    }

    template< index_t dimension >
    void ModelBuilderBase< dimension >::update_corner_mesh(
      const Corner< dimension >& corner,
      std::unique_ptr< PointSet< dimension > > mesh )
    {
        update_component_mesh( corner, std::move( mesh ) );
    }

    template< index_t dimension >
    void ModelBuilderBase< dimension >::update_line_mesh(
      const Line< dimension >& line,
      std::unique_ptr< EdgedCurve< dimension > > mesh )
    {
        update_component_mesh( line, std::move( mesh ) );
    }

    template< index_t dimension >
    void ModelBuilderBase< dimension >::update_surface_mesh(
      const Surface< dimension >& surface,
      std::unique_ptr< SurfaceMesh< dimension > > mesh )
    {
        update_component_mesh( surface, std::move( mesh ) );
    }

    template< index_t dimension >
    void ModelBuilderBase< dimension >::update_block_mesh(
      const Block< 3 >& block,
      std::unique_ptr< SolidMesh< 3 > > mesh ) requires( dimension == 3 )
    {
        update_component_mesh( block, std::move( mesh ) );
    }

    // Shared by copy and copy_components, which differ only in how create makes the new mesh
    // component. Boundaries are handled here, so create is never called with one.
    template< index_t dimension >
    template< typename Create >
    ModelCopyMapping ModelBuilderBase< dimension >::copy_components_with(
      const Model& from,
      Create&& create )
    {
        ModelCopyMapping mapping;
        for_each_component_kind< dimension >(
          [&]( auto kind )
          {
              using C = typename decltype( kind )::type;
              auto& kind_mapping =
                mapping.modifiable_mapping( C::component_type_static() );
              // Listed first: the source may be this model.
              std::vector< const C* > sources;
              for ( const auto& component :
                    from.template collection< C >().range() )
              {
                  sources.push_back( &component );
              }
              // Looping over the list rather than the live range keeps a model copied into itself
              // finite: with 3 lines, exactly 3 are added and the new ones are not visited.
              for ( const auto* component : sources )
              {
                  uuid new_id;
                  if constexpr ( std::is_same_v< C,
                                                 ModelBoundary< dimension > > )
                  {
                      new_id = create_model_boundary( std::nullopt );
                  }
                  else
                  {
                      new_id = create( *component );
                  }
                  // Unnamed components are skipped so that the copy keeps its own default name.
                  if ( is_named( *component ) )
                  {
                      set_component_name< C >( new_id, component->name() );
                  }
                  // Recorded for unnamed components too: relations and unique vertices are
                  // translated through this mapping later.
                  kind_mapping.map( component->id(), new_id );
              }
          } );
        return mapping;
    }

    template< index_t dimension >
    ModelCopyMapping ModelBuilderBase< dimension >::copy_components(
      const Model& from )
    {
        return copy_components_with(
          from,
          [this]( const auto& component )
          {
              using C = std::remove_cvref_t< decltype( component ) >;
              // Copies the uuid out of the reference returned by add_component.
              return uuid{ add_component< C >( component.mesh_type() ) };
          } );
    }

    // The mapping must cover both ends of each relation. Components are therefore copied first,
    // and the mapping returned by that copy is passed here.
    template< index_t dimension >
    void ModelBuilderBase< dimension >::copy_relationships(
      const ModelCopyMapping& mapping,
      const Model& from )
    {
        // Gathered before any is added, so add_relation does not run in the middle of the
        // traversal, which matters when both models are the same.
        std::vector< Relation > relations;
        from.for_each_relation( [&relations]( const Relation& relation )
                                { relations.push_back( relation ); } );
        // The component type is unchanged by a copy; it selects the mapping to search, and only
        // the uuid is replaced.
        const auto translate = [&mapping]( const ComponentID& id )
        {
            return ComponentID{
                id.type(), mapping.mapping( id.type() ).in2out( id.id() )
            };
        };
        for ( const auto& relation : relations )
        {
            const auto first = translate( relation.first );
            const auto second = translate( relation.second );
            this->add_relation( first, second, relation.type );
        }
    }

    template< index_t dimension >
    ModelCopyMapping ModelBuilderBase< dimension >::copy( const Model& from )
    {
        auto mapping = copy_components_with(
          from,
          [this]( const auto& component )
          {
              using C = std::remove_cvref_t< decltype( component ) >;
              auto mesh = component.mesh().clone();
              // Gives the clone an identifier of its own before it enters the model;
              // copy_keeping_identifiers leaves this step out on purpose.
              detail::create_mesh_builder_as< VertexSetBuilder >( *mesh )
                ->set_id( uuid{} );
              return uuid{ create_component< C >( std::move( mesh ) ) };
          } );
        copy_relationships( mapping, from );
        // Read before new unique vertices are created. When a model is copied into itself the
        // count grows on the next line, and the loop must cover only the original ones.
        const auto nb_unique_vertices = from.nb_unique_vertices();
        // Shifts the source indices past those already present: with 10 existing unique vertices
        // and 4 in the source, offset is 10 and source vertex 3 becomes 13.
        const auto offset = this->create_unique_vertices( nb_unique_vertices );
        for ( index_t u = 0; u < nb_unique_vertices; u++ )
        {
            const auto copies = from.component_mesh_vertices( u );
            for ( const auto& copy : copies )
            {
                const auto& type = copy.component_id.type();
                const ComponentID new_id{ type,
                                          mapping.mapping( type ).in2out(
                                            copy.component_id.id() ) };
                // The vertex index within the mesh carries over unchanged because the mesh is a
                // clone; only the component and the unique vertex index are translated.
                this->set_unique_vertex( { new_id, copy.vertex }, offset + u );
            }
        }
        return mapping;
    }

    template< index_t dimension >
    void ModelBuilderBase< dimension >::copy_keeping_identifiers(
      const Model& from )
    {
        // Tested before the emptiness check, so copying a model onto itself does nothing instead
        // of throwing.
        if ( &from == &model_ )
        {
            return;
        }
        bool empty{ true };
        for_each_component_kind< dimension >(
          [&]( auto kind )
          {
              using C = typename decltype( kind )::type;
              // Once a kind with components is found, the flag stays false for the remaining
              // kinds.
              empty = empty && model_.template collection< C >().size() == 0;
          } );
        // Existing content could clash with the uuids and unique vertex indices about to be taken
        // over, which are used without any mapping or offset. Nothing has been changed yet when
        // this throws.
        if ( !empty || model_.nb_unique_vertices() != 0 )
        {
            throw KernovaException(
              "[ModelBuilder::copy_keeping_identifiers] Model should be "
              "empty" );
        }
        this->copy_identifier( from );
        for_each_component_kind< dimension >(
          [&]( auto kind )
          {
              using C = typename decltype( kind )::type;
              for ( const auto& component :
                    from.template collection< C >().range() )
              {
                  if constexpr ( std::is_same_v< C,
                                                 ModelBoundary< dimension > > )
                  {
                      create_model_boundary( component.id() );
                  }
                  else
                  {
                      // Passing the source uuid makes insert_component check it and set it in
                      // place of the component's own. The clone keeps its mesh identifier.
                      create_component< C >( component.mesh().clone(),
                                             component.id() );
                  }
                  if ( is_named( component ) )
                  {
                      set_component_name< C >( component.id(),
                                               component.name() );
                  }
              }
          } );
        // Done after the components exist. No translation is needed, as both sides now use the
        // same uuids.
        this->replace_relationships( from );
        this->replace_unique_vertices( from );
    }

    // The member definitions are in this source file, so 2 and 3 are the dimensions other sources
    // can link against. Members constrained to dimension 3 are left out of the first
    // instantiation.
    template class ModelBuilderBase< 2 >;
    template class ModelBuilderBase< 3 >;
} // namespace quarn::internal
