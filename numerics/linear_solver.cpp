/*
 * Implements the least-squares solver behind LinearSolver, whose methods forward to Impl.
 * Variables are first given values and locks; create_system then splits them into free and locked
 * columns, and coefficients are gathered in one list for each kind. solve moves the locked columns
 * to the right-hand side and runs Eigen's conjugate gradient on the free ones. A state that only
 * moves forward enforces this order, and variable_positions_ links the caller's variable numbers
 * to the split columns throughout.
 */
#include <Eigen/IterativeLinearSolvers>
#include <Eigen/Sparse>
#include <absl/container/fixed_array.h>
#include <cmath>
#include <cstdint>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger.h>
#include <limits>
#include <numerics/linear_solver.h>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace
{
    /// Eigen's sparse matrices index rows, columns and entries with int.
    constexpr std::size_t MAX_EIGEN_SIZE = std::numeric_limits< int >::max();

    /// Below this many non-zeros in the free matrix, OpenMP threads cost
    /// more than the parallel products save (and compete with the busy
    /// cores of the task pool): the solve stays on its calling thread.
    constexpr Eigen::Index PARALLEL_NON_ZEROS = 500000;

    // Serves both as Eigen's stopping threshold and as the acceptance test after the iteration, so
    // the two must stay equal.
    constexpr double SOLVER_TOLERANCE = 1e-6;

    /// Runs the calling thread's OpenMP regions on that thread alone while
    /// alive, then restores its setting. libgomp keeps the setting per
    /// thread, so other threads are not affected.
    class CallingThreadOnly
    {
    public:
        explicit CallingThreadOnly( bool active )
          : active_{ active }
        {
#ifdef _OPENMP
            if ( active_ )
            {
                // The setting must be read before it is overwritten, as the destructor restores
                // this value.
                previous_ = omp_get_max_threads();
                omp_set_num_threads( 1 );
            }
#endif
        }

        // Being a destructor, it also restores the setting when the solve leaves by an exception.
        ~CallingThreadOnly()
        {
#ifdef _OPENMP
            if ( active_ )
            {
                omp_set_num_threads( previous_ );
            }
#endif
        }

        // A copy would restore the setting a second time, possibly after someone else has changed
        // it.
        CallingThreadOnly( const CallingThreadOnly& ) = delete;
        CallingThreadOnly& operator=( const CallingThreadOnly& ) = delete;

    private:
        bool active_;
        int previous_{ 1 };
    };

    // Reads the value array as one dense vector, which holds only for a compressed matrix, as
    // setFromTriplets leaves it. Duplicates are already added up there, so a sum that overflowed
    // is seen too. A matrix without entries counts as finite.
    bool are_values_finite( const Eigen::SparseMatrix< double >& matrix )
    {
        return Eigen::Map< const Eigen::VectorXd >( matrix.valuePtr(),
                                                    matrix.nonZeros() )
          .allFinite();
    }

    [[noreturn]] void throw_solving_failed()
    {
        throw quarn::KernovaException( "[LinearSolver::solve] Solving failed" );
    }
} // namespace

namespace quarn
{
    // Holds the system as two sparse matrices with the same rows: one column per free variable in
    // free_matrix_, one per locked variable in locked_matrix_.
    class LinearSolver::Impl
    {
        // create_system moves from the first state to the second and solve from the second to the
        // third; nothing goes back.
        enum STATE : std::int32_t
        {
            SETTING_VARIABLES = 0,
            SYSTEM_CREATED = 1,
            SOLVED = 2
        };
        using Triplets = std::vector< Eigen::Triplet< double > >;

    public:
        // variable_positions_ gets its size here but no meaningful content until create_system
        // fills it. The parentheses on locked_ matter: braces would make a list of two elements.
        explicit Impl( index_t nb_variables )
          : nb_variables_{ nb_variables }
          , values_{ Eigen::VectorXd::Zero( nb_variables ) }
          , locked_( nb_variables, false )
          , variable_positions_( nb_variables )
        {
        }

        index_t nb_variables() const { return nb_variables_; }

        // values_ is still indexed by the caller's variable number at this stage. create_system
        // may compact it, which is why later calls are refused.
        void set_variable( index_t variable, double value )
        {
            check_setting_variables( "set_variable" );
            check_variable( variable, "set_variable" );
            values_[variable] = value;
        }

        // Only marks the variable: its value is picked up in create_system, so set_variable may
        // come before or after the lock.
        void lock_variable( index_t variable )
        {
            check_setting_variables( "lock_variable" );
            check_variable( variable, "lock_variable" );
            locked_[variable] = true;
        }

        bool is_variable_locked( index_t variable ) const
        {
            check_variable( variable, "is_variable_locked" );
            return locked_[variable];
        }

        // Numbers free and locked variables separately, each from 0 in increasing variable order.
        // With four variables and variable 1 locked, the free positions of 0, 2 and 3 are 0, 1 and
        // 2, and the locked position of 1 is 0.
        void create_system( index_t nb_equations )
        {
            if ( state_ != SETTING_VARIABLES )
            {
                throw KernovaException( "[LinearSolver::create_system] The "
                                        "system is already created" );
            }
            if ( nb_equations > MAX_EIGEN_SIZE )
            {
                throw KernovaException(
                  "[LinearSolver::create_system] Too many equations: ",
                  nb_equations,
                  " (at most ",
                  MAX_EIGEN_SIZE,
                  ")" );
            }
            // Changed only once both refusals are past, so a refused call leaves the variables
            // open to further settings.
            state_ = SYSTEM_CREATED;
            index_t nb_locked{ 0 };
            for ( index_t v = 0; v < nb_variables_; v++ )
            {
                nb_locked += locked_[v] ? 1 : 0;
            }
            if ( nb_locked > 0 )
            {
                locked_values_.resize( nb_locked );
                Eigen::VectorXd free_values( nb_variables_ - nb_locked );
                index_t nb_free{ 0 };
                // The count restarts to serve as the next locked position. It ends at the same
                // total, which the matrix widths below depend on.
                nb_locked = 0;
                for ( index_t v = 0; v < nb_variables_; v++ )
                {
                    if ( locked_[v] )
                    {
                        locked_values_[nb_locked] = values_[v];
                        variable_positions_[v] = nb_locked++;
                    }
                    else
                    {
                        free_values[nb_free] = values_[v];
                        variable_positions_[v] = nb_free++;
                    }
                }
                // Replaced only after the loop, which still reads values_ by variable number.
                values_ = std::move( free_values );
            }
            else
            {
                for ( index_t v = 0; v < nb_variables_; v++ )
                {
                    variable_positions_[v] = v;
                }
            }
            // Room for three coefficients per equation is reserved in each list; this is no limit,
            // as the lists grow when needed. The product is made in std::size_t because 3 x
            // 2,000,000,000 would not fit in 32 bits.
            const auto nb_coefficients = 3 * std::size_t{ nb_equations };
            free_matrix_.resize( nb_equations, nb_variables_ - nb_locked );
            free_coefficients_.reserve( nb_coefficients );
            // An equation that never receives add_rhs therefore keeps 0 on its right-hand side.
            rhs_ = Eigen::VectorXd::Zero( nb_equations );
            locked_matrix_.resize( nb_equations, nb_locked );
            locked_coefficients_.reserve( nb_coefficients );
        }

        void add_coefficient( const Coefficient& coefficient )
        {
            // The state is checked first: before create_system rhs_ is empty, and the equation
            // check would report a missing equation instead of the missing call.
            check_system_open( "add_coefficient" );
            check_equation( coefficient.equation, "add_coefficient" );
            check_variable( coefficient.variable, "add_coefficient" );
            auto& coefficients = locked_[coefficient.variable]
                                   ? locked_coefficients_
                                   : free_coefficients_;
            // The casts to int lose nothing, as the numbers of equations and variables are both
            // capped at MAX_EIGEN_SIZE.
            coefficients.emplace_back(
              static_cast< int >( coefficient.equation ),
              static_cast< int >( variable_positions_[coefficient.variable] ),
              coefficient.value );
        }

        void add_rhs( index_t equation, double value )
        {
            check_system_open( "add_rhs" );
            check_equation( equation, "add_rhs" );
            rhs_[equation] = value;
        }

        void solve()
        {
            check_system_open( "solve" );
            Logger::trace( "[LinearSolver] Solving" );
            // Set before anything can fail, so a failed solve cannot be run again: build_matrix
            // empties the coefficient lists as it goes.
            state_ = SOLVED;
            // The lists are counted as given, before duplicates are merged, and each must fit
            // Eigen's int indices by itself.
            if ( free_coefficients_.size() > MAX_EIGEN_SIZE ||
                 locked_coefficients_.size() > MAX_EIGEN_SIZE )
            {
                throw KernovaException(
                  "[LinearSolver::solve] Too many coefficients (at most ",
                  MAX_EIGEN_SIZE,
                  " free and as many locked)" );
            }
            // The right-hand side of the free columns; rhs_ keeps the
            // caller's values. Each list is freed once in its matrix.
            Eigen::VectorXd rhs = rhs_;
            if ( locked_values_.size() > 0 )
            {
                build_matrix( locked_matrix_, locked_coefficients_ );
                // The locked values are tested directly because a NaN on a variable without
                // coefficients would never reach the product below.
                if ( !are_values_finite( locked_matrix_ ) ||
                     !locked_values_.allFinite() )
                {
                    throw_solving_failed();
                }
                // With x0 locked at 3 in x0 + x1 = 3, x0 - x1 = 1, 2 x0 = 4, the right-hand side
                // (3, 1, 4) becomes (0, -2, -2). Finite factors can still overflow here, which the
                // test on rhs below catches.
                rhs.noalias() -= locked_matrix_ * locked_values_;
            }
            build_matrix( free_matrix_, free_coefficients_ );
            // Eigen's loop stops only on a residual below its threshold,
            // never true for NaN: a non-finite entry would run the whole
            // iteration cap before failing.
            if ( !are_values_finite( free_matrix_ ) || !rhs.allFinite() ||
                 !values_.allFinite() )
            {
                throw_solving_failed();
            }
            Eigen::LeastSquaresConjugateGradient<
              Eigen::SparseMatrix< double > >
              solver;
            solver.setTolerance( SOLVER_TOLERANCE );
            // Computed in Eigen::Index, since ten times the largest accepted number of variables
            // exceeds an int.
            solver.setMaxIterations( 10 * Eigen::Index{ nb_variables_ } );
            // Prepares the diagonal preconditioner. The solver refers to free_matrix_ rather than
            // copying it, so the matrix must stay unchanged until the solve is over.
            solver.compute( free_matrix_ );
            {
                // The inner block ends the guard's life right after the solve, so the rest of the
                // method runs with the caller's setting.
                const CallingThreadOnly alone{ free_matrix_.nonZeros() <
                                               PARALLEL_NON_ZEROS };
                // values_ is both the starting point and the destination, in free-column order, so
                // the starting values are lost even when the tolerance is missed.
                values_ = solver.solveWithGuess( rhs, values_ );
            }
            Logger::trace( "[LinearSolver] Solved in ",
                           solver.iterations(),
                           " iterations, error ",
                           solver.error() );
            // Written as a negation so that a NaN error, for which any comparison is false, is
            // refused as well.
            if ( !( solver.error() <= SOLVER_TOLERANCE ) )
            {
                throw_solving_failed();
            }
        }

        double variable( index_t variable ) const
        {
            check_variable( variable, "variable" );
            // Positions are not filled yet in this state, so the variable number is itself the
            // index.
            if ( state_ == SETTING_VARIABLES )
            {
                return values_[variable];
            }
            const auto position = variable_positions_[variable];
            return locked_[variable] ? locked_values_[position]
                                     : values_[position];
        }

    private:
        static void build_matrix( Eigen::SparseMatrix< double >& matrix,
                                  Triplets& coefficients )
        {
            matrix.setFromTriplets( coefficients.begin(), coefficients.end() );
            // Swapping with an empty temporary gives the memory back at once, where clear() would
            // keep the capacity.
            Triplets{}.swap( coefficients );
        }

        // Callers run this before they index locked_, values_ or variable_positions_, none of
        // which checks its own bounds here.
        void check_variable( index_t variable, std::string_view method ) const
        {
            if ( variable >= nb_variables_ )
            {
                throw KernovaException( "[LinearSolver::",
                                        method,
                                        "] Variable ",
                                        variable,
                                        " does not exist (",
                                        nb_variables_,
                                        " variables)" );
            }
        }

        void check_equation( index_t equation, std::string_view method ) const
        {
            // rhs_ has one entry per equation once the system is created.
            if ( Eigen::Index{ equation } >= rhs_.size() )
            {
                throw KernovaException( "[LinearSolver::",
                                        method,
                                        "] Equation ",
                                        equation,
                                        " does not exist (",
                                        rhs_.size(),
                                        " equations)" );
            }
        }

        void check_setting_variables( std::string_view method ) const
        {
            if ( state_ != SETTING_VARIABLES )
            {
                throw KernovaException(
                  "[LinearSolver::",
                  method,
                  "] The system is already created: variables can no longer "
                  "be set or locked" );
            }
        }

        /// Between create_system and solve.
        void check_system_open( std::string_view method ) const
        {
            if ( state_ == SETTING_VARIABLES )
            {
                throw KernovaException(
                  "[LinearSolver::",
                  method,
                  "] The system is not created yet: call create_system first" );
            }
            if ( state_ == SOLVED )
            {
                throw KernovaException(
                  "[LinearSolver::", method, "] The system is already solved" );
            }
        }

    private:
        std::int32_t state_{ SETTING_VARIABLES };
        index_t nb_variables_;
        // Indexed by variable number until create_system, then by free position; holds the
        // starting values until solve writes the solution.
        Eigen::VectorXd values_;
        // Indexed by locked position; stays empty when nothing is locked, which solve uses to skip
        // the locked product.
        Eigen::VectorXd locked_values_;
        Eigen::VectorXd rhs_;
        std::vector< bool > locked_;
        // A free and a locked variable can share the same position, so an entry has a meaning only
        // together with locked_.
        absl::FixedArray< index_t > variable_positions_;
        Eigen::SparseMatrix< double > free_matrix_;
        Triplets free_coefficients_;
        Eigen::SparseMatrix< double > locked_matrix_;
        Triplets locked_coefficients_;
    };

    LinearSolver::LinearSolver( index_t nb_variables )
    {
        // Checked before Impl exists, so that a refused size allocates nothing.
        if ( nb_variables > MAX_EIGEN_SIZE )
        {
            throw KernovaException( "[LinearSolver] Too many variables: ",
                                    nb_variables,
                                    " (at most ",
                                    MAX_EIGEN_SIZE,
                                    ")" );
        }
        impl_ = std::make_unique< Impl >( nb_variables );
    }

    // Defined here because std::unique_ptr needs the complete Impl to destroy it, and the header
    // only declares that class.
    LinearSolver::~LinearSolver() = default;

    index_t LinearSolver::nb_variables() const
    {
        return impl_->nb_variables();
    }

    void LinearSolver::set_variable( index_t variable, double value )
    {
        impl_->set_variable( variable, value );
    }

    void LinearSolver::lock_variable( index_t variable )
    {
        impl_->lock_variable( variable );
    }

    bool LinearSolver::is_variable_locked( index_t variable ) const
    {
        return impl_->is_variable_locked( variable );
    }

    void LinearSolver::create_system( index_t nb_equations )
    {
        impl_->create_system( nb_equations );
    }

    void LinearSolver::add_coefficient( const Coefficient& coefficient )
    {
        impl_->add_coefficient( coefficient );
    }

    void LinearSolver::add_rhs( index_t equation, double value )
    {
        impl_->add_rhs( equation, value );
    }

    void LinearSolver::solve()
    {
        impl_->solve();
    }

    double LinearSolver::variable( index_t variable ) const
    {
        return impl_->variable( variable );
    }
} // namespace quarn
