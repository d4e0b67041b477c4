/*
 * Ties the mesh vertices of components to shared unique vertices and keeps the link in two
 * mirrored tables. One gives, per component uuid, the unique vertex of each mesh vertex; the other
 * gives, per unique vertex, the list of mesh vertices tied to it. Each change must update both, or
 * lookups from the two sides disagree. Components are registered and unique vertices created
 * before they can be tied. Changes hold the identifier's mutex while the lookups here take no
 * lock, so callers must keep lookups apart from concurrent changes.
 */
#include <algorithm>
#include <kernova/basic/exception.h>
#include <kernova/model/components/vertex_identifier.h>
#include <kernova/model/components/vertex_identifier_builder.h>
#include <ranges>
#include <utility>

namespace quarn
{
    namespace
    {
        template< typename Container >
        index_t nb_items( const Container& container )
        {
            return static_cast< index_t >( container.size() );
        }

        /// 0 .. size - 1 of a container.
        template< typename Container >
        auto indices( const Container& container )
        {
            // The size is read once, at the call, so the range does not follow later growth of the
            // container.
            return std::views::iota( index_t{ 0 }, nb_items( container ) );
        }

        // Matches on uuid and vertex, not on the component type. Erasing keeps the order of the
        // other entries, and a missing entry is not an error.
        void remove_entry( std::vector< ComponentMeshVertex >& entries,
                           const ComponentMeshVertex& entry )
        {
            const auto found = std::find_if(
              entries.begin(),
              entries.end(),
              [&entry]( const ComponentMeshVertex& candidate )
              {
                  return candidate.vertex == entry.vertex &&
                         candidate.component_id.id() == entry.component_id.id();
              } );
            if ( found != entries.end() )
            {
                entries.erase( found );
            }
        }
    } // namespace

    VertexIdentifier::VertexIdentifier() = default;
    VertexIdentifier::~VertexIdentifier() = default;

    // Exchanging with empty values leaves the source usable, with no components and no unique
    // vertices. The mutex cannot be moved, so each object keeps its own.
    VertexIdentifier::VertexIdentifier( VertexIdentifier&& other ) noexcept
      : components_( std::exchange( other.components_, {} ) )
      , unique_vertices_( std::exchange( other.unique_vertices_, {} ) )
    {
    }

    // Moving an object onto itself keeps its content: each exchange takes the old value out before
    // the assignment puts it back.
    VertexIdentifier& VertexIdentifier::operator=(
      VertexIdentifier&& other ) noexcept
    {
        components_ = std::exchange( other.components_, {} );
        unique_vertices_ = std::exchange( other.unique_vertices_, {} );
        return *this;
    }

    // Common bounds check of the lookups and the builder. With 3 unique vertices, 0 to 2 are
    // accepted and 3 throws.
    const std::vector< ComponentMeshVertex >& VertexIdentifier::checked(
      index_t unique_vertex ) const
    {
        if ( unique_vertex >= unique_vertices_.size() )
        {
            throw KernovaException( "[VertexIdentifier] Unique vertex ",
                                    unique_vertex,
                                    " does not exist (",
                                    unique_vertices_.size(),
                                    " unique vertices)" );
        }
        return unique_vertices_[unique_vertex];
    }

    // Returns NO_ID in three cases: the component is not registered, the vertex lies beyond its
    // table, or its slot is untied. The type in the component id is not compared.
    index_t VertexIdentifier::unique_vertex(
      const ComponentMeshVertex& component_vertex ) const
    {
        const auto found =
          components_.find( component_vertex.component_id.id() );
        if ( found == components_.end() )
        {
            return NO_ID;
        }
        const auto& vertices = found->second.unique_vertices;
        // The table only reaches as far as ties have required, so a valid mesh vertex can lie past
        // its end and simply be untied.
        return component_vertex.vertex < vertices.size()
                 ? vertices[component_vertex.vertex]
                 : NO_ID;
    }

    // The reference points into the stored table. Creating or deleting unique vertices can move
    // that table, so do not keep the reference across builder calls.
    const std::vector< ComponentMeshVertex >&
    VertexIdentifier::component_mesh_vertices( index_t unique_vertex ) const
    {
        return checked( unique_vertex );
    }

    std::vector< ComponentMeshVertex >
    VertexIdentifier::component_mesh_vertices( index_t unique_vertex,
                                               const ComponentType& type ) const
    {
        std::vector< ComponentMeshVertex > result;
        for ( const auto& entry : checked( unique_vertex ) )
        {
            if ( entry.component_id.type() == type )
            {
                result.push_back( entry );
            }
        }
        return result;
    }

    // Several vertices of one component may share a unique vertex, hence a list. It is empty when
    // the component has no vertex there, registered or not.
    std::vector< index_t > VertexIdentifier::component_mesh_vertices(
      index_t unique_vertex,
      const uuid& component_id ) const
    {
        std::vector< index_t > result;
        for ( const auto& entry : checked( unique_vertex ) )
        {
            if ( entry.component_id.id() == component_id )
            {
                result.push_back( entry.vertex );
            }
        }
        return result;
    }

    bool VertexIdentifier::has_component_mesh_vertices(
      index_t unique_vertex,
      const ComponentType& type ) const
    {
        const auto& entries = checked( unique_vertex );
        return std::any_of( entries.begin(),
                            entries.end(),
                            [&type]( const ComponentMeshVertex& entry )
                            { return entry.component_id.type() == type; } );
    }

    index_t VertexIdentifierBuilder::create_unique_vertex()
    {
        return create_unique_vertices( 1 );
    }

    // Returns the index of the first new vertex; the others follow it. With 5 existing vertices,
    // asking for 3 returns 5 and adds 5, 6 and 7.
    index_t VertexIdentifierBuilder::create_unique_vertices( index_t nb )
    {
        std::lock_guard< std::mutex > lock{ identifier_.mutex_ };
        const auto first = identifier_.nb_unique_vertices();
        // Comparing by subtraction avoids overflowing first + nb. The limit keeps NO_ID from ever
        // becoming the index of a unique vertex.
        if ( nb > NO_ID - 1 - first )
        {
            throw KernovaException( "[VertexIdentifierBuilder::create_unique_"
                                    "vertices] Too many unique vertices" );
        }
        // New entries are empty lists, so delete_isolated_vertices removes them again unless
        // something is tied to them first.
        identifier_.unique_vertices_.resize(
          static_cast< std::size_t >( first ) + nb );
        return first;
    }

    // Ties the mesh vertex to the unique vertex, moving it away from an earlier one if needed. The
    // arguments are checked before either table is changed.
    void VertexIdentifierBuilder::set_unique_vertex(
      const ComponentMeshVertex& component_vertex,
      index_t unique_vertex )
    {
        std::lock_guard< std::mutex > lock{ identifier_.mutex_ };
        const auto& id = component_vertex.component_id;
        const auto found = identifier_.components_.find( id.id() );
        if ( found == identifier_.components_.end() ||
             found->second.id.type() != id.type() )
        {
            throw KernovaException(
              "[VertexIdentifierBuilder::set_unique_vertex] Component ",
              id.string(),
              " is not registered" );
        }
        // NO_ID marks the absence of a vertex, and the resize below would otherwise take it as a
        // position.
        if ( component_vertex.vertex == NO_ID )
        {
            throw KernovaException(
              "[VertexIdentifierBuilder::set_unique_vertex] Vertex NO_ID of "
              "component ",
              id.string() );
        }
        auto& entries = identifier_.unique_vertices_;
        // Called only for its exception. It must come before the resize so that an invalid unique
        // vertex leaves the component's table as it was.
        static_cast< void >( identifier_.checked( unique_vertex ) );
        auto& vertices = found->second.unique_vertices;
        if ( component_vertex.vertex >= vertices.size() )
        {
            // Skipped slots are marked as untied. Tying vertex 5 in a table of size 2 grows it to
            // 6, with slots 2 to 5 set to NO_ID.
            vertices.resize(
              static_cast< std::size_t >( component_vertex.vertex ) + 1,
              NO_ID );
        }
        // Taken after the resize, which may move the elements. Being a reference, it also writes
        // the new tie back at the end.
        auto& previous = vertices[component_vertex.vertex];
        // Without this return, repeating a tie would list the same mesh vertex again under its
        // unique vertex.
        if ( previous == unique_vertex )
        {
            return;
        }
        if ( previous != NO_ID )
        {
            // A mesh vertex belongs to one unique vertex at a time, so its old entry must go
            // before the new one is added.
            remove_entry( entries[previous], component_vertex );
        }
        entries[unique_vertex].push_back( { id, component_vertex.vertex } );
        previous = unique_vertex;
    }

    // Removes this one tie. The unique vertex itself remains, even when its list becomes empty.
    void VertexIdentifierBuilder::unset_unique_vertex(
      const ComponentMeshVertex& component_vertex,
      index_t unique_vertex )
    {
        std::lock_guard< std::mutex > lock{ identifier_.mutex_ };
        auto& entries = identifier_.unique_vertices_;
        static_cast< void >( identifier_.checked( unique_vertex ) );
        remove_entry( entries[unique_vertex], component_vertex );
        const auto found =
          identifier_.components_.find( component_vertex.component_id.id() );
        if ( found == identifier_.components_.end() )
        {
            return;
        }
        auto& vertices = found->second.unique_vertices;
        // The slot is cleared only if it points to the given unique vertex. A vertex tied to
        // another one keeps that tie.
        if ( component_vertex.vertex < vertices.size() &&
             vertices[component_vertex.vertex] == unique_vertex )
        {
            vertices[component_vertex.vertex] = NO_ID;
        }
    }

    // Renumbers the mesh vertices of one component after its mesh changed; old2new gives the new
    // index or NO_ID for a deleted vertex. With slots {4, NO_ID, 7} and mapping {1, 0, NO_ID}, the
    // result is {NO_ID, 4}: vertex 0 becomes 1 and stays tied to 4, while 7 loses its entry.
    void VertexIdentifierBuilder::update_unique_vertices(
      const ComponentID& component,
      absl::Span< const index_t > old2new )
    {
        std::lock_guard< std::mutex > lock{ identifier_.mutex_ };
        const auto found = identifier_.components_.find( component.id() );
        if ( found == identifier_.components_.end() )
        {
            throw KernovaException(
              "[VertexIdentifierBuilder::update_unique_vertices] Component ",
              component.string(),
              " is not registered" );
        }
        auto& vertices = found->second.unique_vertices;
        // Check everything before changing anything.
        std::vector< bool > taken;
        std::vector< index_t > touched;
        index_t new_size{ 0 };
        for ( const auto v : indices( vertices ) )
        {
            // Untied vertices are not checked: the mapping may stop before them or send them to an
            // index already in use.
            if ( vertices[v] == NO_ID )
            {
                continue;
            }
            if ( v >= old2new.size() )
            {
                throw KernovaException(
                  "[VertexIdentifierBuilder::update_unique_vertices] Vertex ",
                  v,
                  " of ",
                  component.string(),
                  " is tied to a unique vertex but the mapping has only ",
                  old2new.size(),
                  " entries" );
            }
            // Recorded before the test for deletion, because a deleted vertex must also have its
            // entry removed from the unique vertex.
            touched.push_back( vertices[v] );
            const auto new_vertex = old2new[v];
            if ( new_vertex == NO_ID )
            {
                continue;
            }
            if ( new_vertex >= taken.size() )
            {
                taken.resize( static_cast< std::size_t >( new_vertex ) + 1 );
            }
            // Two tied vertices landing on one new index would need one slot to hold two unique
            // vertices.
            if ( taken[new_vertex] )
            {
                throw KernovaException(
                  "[VertexIdentifierBuilder::update_unique_vertices] Two "
                  "tied vertices of ",
                  component.string(),
                  " are mapped to vertex ",
                  new_vertex );
            }
            taken[new_vertex] = true;
            new_size = std::max( new_size, new_vertex + 1 );
        }
        // Duplicates must go: if two vertices of the component share a unique vertex, visiting its
        // list twice would apply the mapping twice. With 0 to 1 and 1 to 2, vertex 0 would end up
        // as 2.
        std::sort( touched.begin(), touched.end() );
        touched.erase( std::unique( touched.begin(), touched.end() ),
                       touched.end() );
        for ( const auto unique_vertex : touched )
        {
            auto& entries = identifier_.unique_vertices_[unique_vertex];
            for ( auto& entry : entries )
            {
                if ( entry.component_id.id() == component.id() )
                {
                    // The index is in range because each entry mirrors a tied slot, and the loop
                    // above checked those against the mapping.
                    entry.vertex = old2new[entry.vertex];
                }
            }
            // Entries of deleted vertices now carry NO_ID. They are removed and the rest keep
            // their order.
            entries.erase(
              std::remove_if( entries.begin(),
                              entries.end(),
                              [&component]( const ComponentMeshVertex& entry )
                              {
                                  return entry.vertex == NO_ID &&
                                         entry.component_id.id() ==
                                           component.id();
                              } ),
              entries.end() );
        }
        // Sized to the highest new index that is tied, plus one, so untied vertices at the end
        // take no slot.
        std::vector< index_t > renumbered( new_size, NO_ID );
        for ( const auto v : indices( vertices ) )
        {
            if ( vertices[v] != NO_ID && old2new[v] != NO_ID )
            {
                renumbered[old2new[v]] = vertices[v];
            }
        }
        vertices = std::move( renumbered );
    }

    // Drops the unique vertices with an empty list and closes the gaps, keeping the order. Returns
    // the old to new mapping, NO_ID for dropped ones: list sizes 1, 0, 2 give {0, NO_ID, 1}.
    // Indices held by callers must be translated with it.
    std::vector< index_t > VertexIdentifierBuilder::delete_isolated_vertices()
    {
        std::lock_guard< std::mutex > lock{ identifier_.mutex_ };
        auto& entries = identifier_.unique_vertices_;
        std::vector< index_t > old2new( entries.size() );
        index_t nb_kept{ 0 };
        for ( const auto u : indices( entries ) )
        {
            // The counter advances only for a kept vertex, so new indices are consecutive.
            old2new[u] = entries[u].empty() ? NO_ID : nb_kept++;
        }
        // Nothing was dropped, so the mapping is the identity and neither table needs a change.
        if ( nb_kept == entries.size() )
        {
            return old2new;
        }
        for ( const auto u : indices( entries ) )
        {
            // Going upwards matters: a new index is never above the old one, so the target was
            // either empty or already moved. Vertices keeping their index are skipped to avoid
            // moving a list onto itself.
            if ( old2new[u] != NO_ID && old2new[u] != u )
            {
                entries[old2new[u]] = std::move( entries[u] );
            }
        }
        entries.resize( nb_kept );
        for ( auto& component : identifier_.components_ )
        {
            for ( auto& unique_vertex : component.second.unique_vertices )
            {
                if ( unique_vertex != NO_ID )
                {
                    // A tied slot cannot become NO_ID here, since its unique vertex lists at least
                    // that mesh vertex and was therefore kept.
                    unique_vertex = old2new[unique_vertex];
                }
            }
        }
        return old2new;
    }

    // Registering again with the same type changes nothing and keeps the existing ties; another
    // type for the same uuid throws.
    void VertexIdentifierBuilder::register_mesh_component(
      const ComponentID& component )
    {
        std::lock_guard< std::mutex > lock{ identifier_.mutex_ };
        const auto [entry, inserted] =
          identifier_.components_.try_emplace( component.id() );
        if ( inserted )
        {
            entry->second.id = component;
        }
        else if ( entry->second.id.type() != component.type() )
        {
            throw KernovaException(
              "[VertexIdentifierBuilder::register_mesh_component] "
              "Component ",
              component.id().string(),
              " is already registered as a ",
              entry->second.id.type().get() );
        }
    }

    // Removes the component and its entries; an unknown uuid is ignored. Unique vertices left with
    // an empty list keep their index until delete_isolated_vertices runs.
    void VertexIdentifierBuilder::unregister_mesh_component(
      const ComponentID& component )
    {
        std::lock_guard< std::mutex > lock{ identifier_.mutex_ };
        const auto found = identifier_.components_.find( component.id() );
        if ( found == identifier_.components_.end() )
        {
            return;
        }
        // Collecting the unique vertices from the component's own table avoids scanning the lists
        // of the whole model.
        std::vector< index_t > touched;
        for ( const auto unique_vertex : found->second.unique_vertices )
        {
            if ( unique_vertex != NO_ID )
            {
                touched.push_back( unique_vertex );
            }
        }
        // A unique vertex shared by several vertices of the component needs only one pass, as that
        // pass removes them all.
        std::sort( touched.begin(), touched.end() );
        touched.erase( std::unique( touched.begin(), touched.end() ),
                       touched.end() );
        for ( const auto unique_vertex : touched )
        {
            auto& entries = identifier_.unique_vertices_[unique_vertex];
            entries.erase(
              std::remove_if( entries.begin(),
                              entries.end(),
                              [&component]( const ComponentMeshVertex& entry ) {
                                  return entry.component_id.id() ==
                                         component.id();
                              } ),
              entries.end() );
        }
        identifier_.components_.erase( found );
    }

    // Copies both tables together, so they still mirror each other. Earlier ties and registrations
    // are lost.
    void VertexIdentifierBuilder::replace_unique_vertices(
      const VertexIdentifier& other )
    {
        if ( &other == &identifier_ )
        {
            return;
        }
        std::lock_guard< std::mutex > lock{ identifier_.mutex_ };
        identifier_.components_ = other.components_;
        identifier_.unique_vertices_ = other.unique_vertices_;
    }
} // namespace quarn
