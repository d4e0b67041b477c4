/*
 * Saves and loads whole models, with one pair of templates serving both BRep and Section. A file
 * holds the model's id and name, then the components kind by kind with their meshes, then the
 * relations, then the unique vertices. Loading follows the same order, because relations and
 * unique vertices name components by id and those must already be in the model. Problems met on
 * the way are reported through the reader, and the model is returned only after the whole file has
 * been read.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <kernova/basic/exception.h>
#include <kernova/io/detail/mesh_codec.h>
#include <kernova/io/model_io.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/section_builder.h>
#include <string>
#include <vector>

namespace quarn
{
    namespace
    {
        /// Component types as saved.
        const std::array< ComponentType, 5 >& saved_types()
        {
            static const std::array< ComponentType, 5 > types{
                Corner< 3 >::component_type_static(),
                Line< 3 >::component_type_static(),
                Surface< 3 >::component_type_static(),
                Block< 3 >::component_type_static(),
                ModelBoundary< 3 >::component_type_static()
            };
            return types;
        }

        // Inverse of read_type: the distance from the start of saved_types, so a Surface gives 2.
        // The type must be in that list.
        std::uint8_t type_code( const ComponentType& type )
        {
            const auto& types = saved_types();
            return static_cast< std::uint8_t >(
              std::find( types.begin(), types.end(), type ) - types.begin() );
        }

        ComponentType read_type( detail::NativeReader& reader )
        {
            const auto code = reader.read_u8();
            // Valid codes are 0 to 4. The test must come before the array access, and fail must
            // not return for it to protect that access.
            if ( code >= saved_types().size() )
            {
                reader.fail( "file corrupted (unknown component type)" );
            }
            return saved_types()[code];
        }

        // Writes the type code, then the id; read_component_id has to read them in this order.
        void write_component_id( detail::NativeWriter& writer,
                                 const ComponentID& id )
        {
            writer.write_u8( type_code( id.type() ) );
            writer.write_uuid( id.id() );
        }

        ComponentID read_component_id( detail::NativeReader& reader )
        {
            auto type = read_type( reader );
            return { std::move( type ), reader.read_uuid() };
        }

        // kind marks the file as a BRep or a Section and must be the string the matching load
        // expects; function is the public function's name, passed on to the final save.
        template< typename Model >
        void save_model( const Model& model,
                         std::string_view kind,
                         std::string_view function,
                         std::string_view filename )
        {
            constexpr auto dimension = Model::dim;
            detail::NativeWriter writer{ kind };
            writer.write_uuid( model.id() );
            writer.write_string( model.name() );
            // Calls the lambda once per component kind, with a tag whose nested type is the
            // component class. The kinds are not marked in the file, so load_model depends on
            // visiting them in the same order.
            internal::for_each_component_kind< dimension >(
              [&]( auto type )
              {
                  using C = typename decltype( type )::type;
                  const auto components =
                    model.template collection< C >().range();
                  // Written even when there is no component of this kind, since the loader expects
                  // a count for each kind.
                  writer.write_u32( components.size() );
                  for ( const auto& component : components )
                  {
                      writer.write_uuid( component.id() );
                      writer.write_string( component.name() );
                      // A model boundary has no mesh, so its entry is just the id and the name.
                      if constexpr ( !std::is_same_v<
                                       C,
                                       ModelBoundary< dimension > > )
                      {
                          detail::write_mesh< typename C::Mesh >(
                            writer, component.mesh() );
                      }
                  }
              } );
            // The number of relations goes before them in the file but the model only hands them
            // out one by one, so they are gathered first.
            std::vector< Relation > relations;
            model.for_each_relation( [&relations]( const Relation& relation )
                                     { relations.push_back( relation ); } );
            writer.write_u32(
              static_cast< std::uint32_t >( relations.size() ) );
            for ( const auto& relation : relations )
            {
                // The numeric value of the relation type is stored, so the values of RelationType
                // are part of the file format.
                writer.write_u8( static_cast< std::uint8_t >( relation.type ) );
                write_component_id( writer, relation.first );
                write_component_id( writer, relation.second );
            }
            // A unique vertex is identified by its position in the file, not by a stored index.
            // One without copies still takes its place with a count of 0, which keeps the
            // following indices right. For a corner where two lines end, the entry is the count 3
            // and then three pairs of component id and mesh vertex.
            writer.write_u32( model.nb_unique_vertices() );
            for ( index_t u = 0; u < model.nb_unique_vertices(); u++ )
            {
                const auto& copies = model.component_mesh_vertices( u );
                writer.write_u32(
                  static_cast< std::uint32_t >( copies.size() ) );
                for ( const auto& copy : copies )
                {
                    write_component_id( writer, copy.component_id );
                    writer.write_u32( copy.vertex );
                }
            }
            // The file name comes into play only here, once the whole content has been handed to
            // the writer.
            writer.save( function, filename );
        }

        // Requires the components to be in the model already. Model and builder must belong
        // together: the model answers the checks and the builder adds the relations.
        template< typename Model, typename Builder >
        void read_relations( detail::NativeReader& reader,
                             const Model& model,
                             Builder& builder )
        {
            // The argument is the size of one relation in bytes: 1 for its type and 1 + 36 for
            // each of its two component ids, 75 in total.
            const auto nb_relations = reader.read_count( 1 + 2 * ( 1 + 36 ) );
            for ( index_t r = 0; r < nb_relations; r++ )
            {
                const auto type = reader.read_u8();
                // Relies on item being the highest value of RelationType; anything above it is
                // refused before the switch.
                if ( type > static_cast< std::uint8_t >( RelationType::item ) )
                {
                    reader.fail( "file corrupted (unknown relation)" );
                }
                const auto first = read_component_id( reader );
                const auto second = read_component_id( reader );
                // Tested before the builder is called, so a relation to an absent component gets
                // its own message.
                if ( !model.is_registered( first.id() ) ||
                     !model.is_registered( second.id() ) )
                {
                    reader.fail( "file corrupted (relation to an unknown "
                                 "component)" );
                }
                // Run through guarded so that a refusal by the builder is handled by the reader,
                // which was given the function and file names.
                reader.guarded( [&]
                  {
                      switch ( type )
                      {
                          case static_cast< std::uint8_t >(
                            RelationType::boundary ):
                              builder.add_boundary_relation( first, second );
                              break;
                          case static_cast< std::uint8_t >(
                            RelationType::internal ):
                              builder.add_internal_relation( first, second );
                              break;
                          // Takes every accepted value other than boundary and internal, so a new
                          // relation type with a value below item needs its own case or it would
                          // be added as a collection item.
                          default:
                              builder.add_item_in_collection( first, second );
                              break;
                      }
                  } );
            }
        }

        // Finds the component behind an id whose class is known only at run time, by trying each
        // kind in turn. NO_ID means that nothing matches: the type differs, the id is absent, or
        // it is a model boundary, which has no mesh.
        template< typename Model >
        index_t nb_mesh_vertices( const Model& model, const ComponentID& id )
        {
            constexpr auto dimension = Model::dim;
            index_t result{ NO_ID };
            internal::for_each_component_kind< dimension >(
              [&]( auto type )
              {
                  using C = typename decltype( type )::type;
                  if constexpr ( !std::is_same_v< C,
                                                  ModelBoundary< dimension > > )
                  {
                      const auto& components = model.template collection< C >();
                      // The type is compared first, so the id is looked up only in the collection
                      // of its own kind.
                      if ( id.type() == C::component_type_static() &&
                           components.contains( id.id() ) )
                      {
                          result =
                            components.at( id.id() ).mesh().nb_vertices();
                      }
                  }
              } );
            return result;
        }

        template< typename Model, typename Builder >
        void read_unique_vertices( detail::NativeReader& reader,
                                   const Model& model,
                                   Builder& builder )
        {
            // Each entry takes at least 4 bytes, the number of its copies, even when that number
            // is 0.
            const auto nb_unique_vertices = reader.read_count( 4 );
            // All are created before any is tied, so that u is a valid index in the loop.
            builder.create_unique_vertices( nb_unique_vertices );
            for ( index_t u = 0; u < nb_unique_vertices; u++ )
            {
                // One copy takes 41 bytes: 1 + 36 for the component id and 4 for the mesh vertex.
                const auto nb_copies = reader.read_count( 1 + 36 + 4 );
                for ( index_t c = 0; c < nb_copies; c++ )
                {
                    const auto id = read_component_id( reader );
                    // Needed before the vertex index is read, because the index is checked against
                    // the size of this component's mesh.
                    const auto nb_vertices = nb_mesh_vertices( model, id );
                    if ( nb_vertices == NO_ID )
                    {
                        reader.fail( "file corrupted (unique vertex in an "
                                     "unknown component)" );
                    }
                    const ComponentMeshVertex copy{
                        id, reader.read_index( nb_vertices )
                    };
                    // A mesh vertex belongs to at most one unique vertex. If vertex 0 of a line
                    // was tied to unique vertex 2 and is listed again under 5, or twice under 2,
                    // the file is refused.
                    if ( model.unique_vertex( copy ) != NO_ID )
                    {
                        reader.fail( "file corrupted (vertex tied twice)" );
                    }
                    builder.set_unique_vertex( copy, u );
                }
            }
        }

        // Model and Builder must be a matching pair. The model is local, so an exception at any
        // step discards what was built and the caller gets no partial model.
        template< typename Model, typename Builder >
        Model load_model( std::string_view kind,
                          std::string_view function,
                          std::string_view filename )
        {
            constexpr auto dimension = Model::dim;
            detail::NativeReader reader{ function, filename, kind };
            Model model;
            Builder builder{ model };
            const auto id = reader.read_uuid();
            builder.set_id( id );
            const auto name = reader.read_string();
            // A saved name equal to the text of the id is taken as no name of its own, and the
            // builder is not asked to set it.
            if ( name != id.string() )
            {
                builder.set_name( name );
            }
            internal::for_each_component_kind< dimension >(
              [&]( auto type )
              {
                  using C = typename decltype( type )::type;
                  // 36 bytes of id and 4 for the length of the name are the least a component
                  // takes; those with a mesh take more.
                  const auto nb = reader.read_count( 36 + 4 );
                  for ( index_t c = 0; c < nb; c++ )
                  {
                      const auto component_id = reader.read_uuid();
                      const auto component_name = reader.read_string();
                      if constexpr ( std::is_same_v<
                                       C,
                                       ModelBoundary< dimension > > )
                      {
                          reader.guarded( [&] {
                                       builder.create_model_boundary(
                                         component_id );
                                   } );
                      }
                      else
                      {
                          // Read before the component is created, as the component takes ownership
                          // of a finished mesh. The reader is passed along, so read_mesh can
                          // report its own errors.
                          auto mesh =
                            detail::read_mesh< typename C::Mesh >( reader );
                          reader.guarded( [&]
                                   {
                                       // The saved id is given to the new component; relations and
                                       // unique vertices later in the file find it by that id.
                                       builder.template create_component< C >(
                                         std::move( mesh ), component_id );
                                   } );
                      }
                      if ( component_name != component_id.string() )
                      {
                          builder.template set_component_name< C >(
                            component_id, component_name );
                      }
                  }
              } );
            // Relations and unique vertices come after all the components, in the order they were
            // saved; swapping the two calls would misread the file.
            read_relations( reader, model, builder );
            read_unique_vertices( reader, model, builder );
            // The content must end here: data left over means that the file is not what was saved,
            // so it is refused rather than ignored.
            reader.expect_end();
            return model;
        }
    } // namespace

    void save_brep( const BRep& model, std::string_view filename )
    {
        // The kind string is the same as in load_brep and differs from that of sections, which
        // lets a load tell the two files apart.
        save_model( model, "BRep", "save_brep", filename );
    }

    BRep load_brep( std::string_view filename )
    {
        return load_model< BRep, BRepBuilder >( "BRep", "load_brep", filename );
    }

    void save_section( const Section& model, std::string_view filename )
    {
        save_model( model, "Section", "save_section", filename );
    }

    Section load_section( std::string_view filename )
    {
        // Same path as for a BRep, with the 2D component classes picked through Model::dim.
        return load_model< Section, SectionBuilder >(
          "Section", "load_section", filename );
    }
} // namespace quarn
