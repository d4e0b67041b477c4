/*
 * Tests LinearSolver through its public calls: exact small systems, reads before solving, refused
 * calls, non-finite numbers and the handling of OpenMP threads. Most cases are table rows whose
 * lambdas act on a new solver at a given stage, between the calls the test itself makes. The small
 * consistent system with solution (2, 1) is the common base, used to show that locks and refused
 * calls have just the expected effect. Tests that change the OpenMP thread count put the earlier
 * one back, since the setting outlives a test.
 */
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <limits>
#include <numerics/linear_solver.h>
#include <omp.h>
#include <random>
#include <string>
#include <vector>

namespace
{
    using SolverSetUp = std::function< void( quarn::LinearSolver& ) >;

    /// x0 + x1 = 3, x0 - x1 = 1, 2 x0 = 4: least-squares solution (2, 1).
    void add_solver_test_consistent_system( quarn::LinearSolver& solver )
    {
        // This call ends the stage where variables can be set or locked, so callers do that
        // beforehand, on a solver of two variables.
        solver.create_system( 3 );
        solver.add_coefficient( { 0, 0, 1 } );
        solver.add_coefficient( { 0, 1, 1 } );
        solver.add_coefficient( { 1, 0, 1 } );
        solver.add_coefficient( { 1, 1, -1 } );
        solver.add_coefficient( { 2, 0, 2 } );
        solver.add_rhs( 0, 3 );
        solver.add_rhs( 1, 1 );
        solver.add_rhs( 2, 4 );
    }

    // One system with its expected outcome; `expected` and `locked` hold one entry per variable,
    // and set_up must leave the system created but not solved.
    struct SolverTestExactCase
    {
        std::string name;
        quarn::index_t nb_variables;
        SolverSetUp set_up;
        std::vector< double > expected;
        std::vector< bool > locked;
    };
} // namespace

// The systems are small enough to solve by hand, so the expected values are exact and the
// comparison only leaves room for the iterative solver's tolerance.
TEST( LinearSolver, solves_small_exact_systems )
{
    const std::vector< SolverTestExactCase > cases{
        { "consistent over-determined",
          2,
          add_solver_test_consistent_system,
          { 2, 1 },
          { false, false } },
        { "inconsistent",
          1,
          []( quarn::LinearSolver& solver )
          {
              // x0 = 1 and x0 = 3 cannot both hold; the least-squares answer is their mean, 2.
              solver.create_system( 2 );
              solver.add_coefficient( { 0, 0, 1 } );
              solver.add_coefficient( { 1, 0, 1 } );
              solver.add_rhs( 0, 1 );
              solver.add_rhs( 1, 3 );
          },
          { 2 },
          { false } },
        { "second variable locked",
          2,
          []( quarn::LinearSolver& solver )
          {
              // Locking x1 at its solution value turns the right-hand side into (2, 2, 4). The
              // column (1, 1, 2) of x0 then gives 12 / 6 = 2, the same answer as without a lock.
              solver.set_variable( 1, 1 );
              solver.lock_variable( 1 );
              add_solver_test_consistent_system( solver );
          },
          { 2, 1 },
          { false, true } },
        { "locked first, away from the least-squares solution",
          2,
          []( quarn::LinearSolver& solver )
          {
              // With x0 = 3, minimising x1^2 + (2 - x1)^2 gives x1 = 1.
              solver.set_variable( 0, 3 );
              solver.lock_variable( 0 );
              add_solver_test_consistent_system( solver );
          },
          { 3, 1 },
          { true, false } },
        { "duplicate coefficients add up",
          1,
          []( quarn::LinearSolver& solver )
          {
              // 0.5 + 0.5 makes x0 = 3. If the second coefficient replaced the first, the answer
              // would be 6.
              solver.create_system( 1 );
              solver.add_coefficient( { 0, 0, 0.5 } );
              solver.add_coefficient( { 0, 0, 0.5 } );
              solver.add_rhs( 0, 3 );
          },
          { 3 },
          { false } },
        { "add_rhs replaces",
          1,
          []( quarn::LinearSolver& solver )
          {
              solver.create_system( 1 );
              solver.add_coefficient( { 0, 0, 1 } );
              // Adding the two values would give 12 and keeping the first would give 7, so 5
              // proves the replacement.
              solver.add_rhs( 0, 7 );
              solver.add_rhs( 0, 5 );
          },
          { 5 },
          { false } },
        { "variable without coefficient keeps its starting value",
          2,
          []( quarn::LinearSolver& solver )
          {
              // The column of x1 is empty, so no residual ever pushes it away from -4, while 2 x0
              // = 3 gives 1.5.
              solver.set_variable( 1, -4 );
              solver.create_system( 1 );
              solver.add_coefficient( { 0, 0, 2 } );
              solver.add_rhs( 0, 3 );
          },
          { 1.5, -4 },
          { false, false } },
        { "every variable locked",
          2,
          []( quarn::LinearSolver& solver )
          {
              // Variable 1 is locked without a value and so stays at 0. No free column is left:
              // solve must succeed with nothing to find, although the equations do not hold at (6,
              // 0).
              solver.set_variable( 0, 6 );
              solver.lock_variable( 0 );
              solver.lock_variable( 1 );
              add_solver_test_consistent_system( solver );
          },
          { 6, 0 },
          { true, true } },
    };
    for ( const auto& test : cases )
    {
        // Adds the row's name to a failure message, which would otherwise show only the variable
        // number.
        SCOPED_TRACE( test.name );
        quarn::LinearSolver solver{ test.nb_variables };
        EXPECT_EQ( solver.nb_variables(), test.nb_variables );
        test.set_up( solver );
        solver.solve();
        for ( quarn::index_t v = 0; v < test.nb_variables; v++ )
        {
            EXPECT_NEAR( solver.variable( v ), test.expected[v], 1e-6 ) << v;
            EXPECT_EQ( solver.is_variable_locked( v ), test.locked[v] ) << v;
        }
    }
}

// Values can be read at any stage. The comparisons are exact because the numbers are stored and
// returned without computation.
TEST( LinearSolver, reads_variables_before_the_system )
{
    quarn::LinearSolver solver{ 3 };
    solver.set_variable( 1, 2.5 );
    solver.lock_variable( 2 );
    EXPECT_EQ( solver.variable( 0 ), 0 );
    EXPECT_EQ( solver.variable( 1 ), 2.5 );
    EXPECT_EQ( solver.variable( 2 ), 0 );
    // A system without equations is accepted. Variable 1 is now read through its free position
    // instead of its number, as variable 2 is locked, and must still give 2.5.
    solver.create_system( 0 );
    EXPECT_EQ( solver.variable( 1 ), 2.5 );
}

namespace
{
    /// When, in the consistent system's protocol, a bad call is made.
    enum struct SolverTestStage
    {
        before_system,
        in_system,
        after_solve
    };

    // `message` is the full expected text of the exception, so a refusal for another reason fails
    // the case.
    struct SolverTestBadCall
    {
        std::string name;
        SolverTestStage stage;
        SolverSetUp call;
        std::string message;
    };

    // Only a KernovaException counts as a refusal; another exception type leaves this function and
    // fails the test.
    void expect_solver_test_refusal( const SolverTestBadCall& bad_call,
                                     quarn::LinearSolver& solver )
    {
        try
        {
            bad_call.call( solver );
            // Reached only when the call returned normally. It records a failure without throwing,
            // so the test goes on with its remaining checks.
            ADD_FAILURE() << "no exception";
        }
        catch ( const quarn::KernovaException& exception )
        {
            // One side is a std::string, so the texts are compared and not the pointers.
            EXPECT_EQ( exception.what(), bad_call.message );
        }
    }
} // namespace

TEST( LinearSolver, refuses_bad_calls_before_writing )
{
    using Stage = SolverTestStage;
    // Many rows pass 1e9, a value that would pull the solution far from (2, 1) if the call wrote
    // it before refusing. Indices sit just past the end, such as variable 2 of 2, or far beyond
    // it, up to 4294967295.
    const std::vector< SolverTestBadCall > bad_calls{
        { "set_variable past the count",
          Stage::before_system,
          []( quarn::LinearSolver& s ) { s.set_variable( 2, 1e9 ); },
          "[LinearSolver::set_variable] Variable 2 does not exist (2 "
          "variables)" },
        { "lock_variable past the count",
          Stage::before_system,
          []( quarn::LinearSolver& s ) { s.lock_variable( 7 ); },
          "[LinearSolver::lock_variable] Variable 7 does not exist (2 "
          "variables)" },
        { "is_variable_locked past the count",
          Stage::in_system,
          []( quarn::LinearSolver& s )
          { static_cast< void >( s.is_variable_locked( 2 ) ); },
          "[LinearSolver::is_variable_locked] Variable 2 does not exist (2 "
          "variables)" },
        { "variable past the count",
          Stage::after_solve,
          []( quarn::LinearSolver& s )
          { static_cast< void >( s.variable( 4294967295u ) ); },
          "[LinearSolver::variable] Variable 4294967295 does not exist (2 "
          "variables)" },
        { "add_coefficient to an equation past the count",
          Stage::in_system,
          []( quarn::LinearSolver& s ) {
              // The variable is valid and equation 3 is the first one past the end, so only the
              // equation check can refuse this call.
              s.add_coefficient( { 3, 0, 1e9 } );
          },
          "[LinearSolver::add_coefficient] Equation 3 does not exist (3 "
          "equations)" },
        { "add_coefficient to a variable past the count",
          Stage::in_system,
          []( quarn::LinearSolver& s ) {
              // Here the equation is valid and the variable is not. The check must come before the
              // solver looks up whether that variable is locked.
              s.add_coefficient( { 0, 2, 1e9 } );
          },
          "[LinearSolver::add_coefficient] Variable 2 does not exist (2 "
          "variables)" },
        { "add_rhs past the count",
          Stage::in_system,
          []( quarn::LinearSolver& s ) { s.add_rhs( 3, 1e9 ); },
          "[LinearSolver::add_rhs] Equation 3 does not exist (3 equations)" },
        { "set_variable after create_system",
          Stage::in_system,
          []( quarn::LinearSolver& s ) { s.set_variable( 0, 1e9 ); },
          "[LinearSolver::set_variable] The system is already created: "
          "variables can no longer be set or locked" },
        { "lock_variable after create_system",
          Stage::in_system,
          []( quarn::LinearSolver& s ) { s.lock_variable( 0 ); },
          "[LinearSolver::lock_variable] The system is already created: "
          "variables can no longer be set or locked" },
        { "create_system twice",
          Stage::in_system,
          []( quarn::LinearSolver& s ) { s.create_system( 1 ); },
          "[LinearSolver::create_system] The system is already created" },
        { "add_coefficient before create_system",
          Stage::before_system,
          []( quarn::LinearSolver& s ) {
              // No equation exists yet either, so the expected text also fixes the order of the
              // checks: the state comes before the indices.
              s.add_coefficient( { 0, 0, 1e9 } );
          },
          "[LinearSolver::add_coefficient] The system is not created yet: "
          "call create_system first" },
        { "add_rhs before create_system",
          Stage::before_system,
          []( quarn::LinearSolver& s ) { s.add_rhs( 0, 1e9 ); },
          "[LinearSolver::add_rhs] The system is not created yet: call "
          "create_system first" },
        { "solve before create_system",
          Stage::before_system,
          []( quarn::LinearSolver& s ) { s.solve(); },
          "[LinearSolver::solve] The system is not created yet: call "
          "create_system first" },
        { "solve twice",
          Stage::after_solve,
          []( quarn::LinearSolver& s ) { s.solve(); },
          "[LinearSolver::solve] The system is already solved" },
        { "add_coefficient after solve",
          Stage::after_solve,
          []( quarn::LinearSolver& s ) {
              // Both indices exist in the solved system, which leaves the state as the only ground
              // for refusal.
              s.add_coefficient( { 0, 0, 1e9 } );
          },
          "[LinearSolver::add_coefficient] The system is already solved" },
    };
    for ( const auto& bad_call : bad_calls )
    {
        SCOPED_TRACE( bad_call.name );
        // The refused call changes nothing: the system still solves to
        // (2, 1) with both variables free.
        quarn::LinearSolver solver{ 2 };
        if ( bad_call.stage == SolverTestStage::before_system )
        {
            expect_solver_test_refusal( bad_call, solver );
        }
        // Run for every row, including those already refused before the system, which shows that
        // the solver remains usable after a refusal.
        add_solver_test_consistent_system( solver );
        if ( bad_call.stage == SolverTestStage::in_system )
        {
            expect_solver_test_refusal( bad_call, solver );
        }
        solver.solve();
        if ( bad_call.stage == SolverTestStage::after_solve )
        {
            expect_solver_test_refusal( bad_call, solver );
        }
        // These checks come last so that they also cover calls refused after the solve, when the
        // results must remain readable.
        EXPECT_NEAR( solver.variable( 0 ), 2, 1e-6 );
        EXPECT_NEAR( solver.variable( 1 ), 1, 1e-6 );
        EXPECT_FALSE( solver.is_variable_locked( 0 ) );
        EXPECT_FALSE( solver.is_variable_locked( 1 ) );
    }
}

// Each case plants one non-finite number, or an overflow, in an otherwise trivial system and
// expects the common failure message, with the locked value left as it was.
TEST( LinearSolver, fails_at_once_on_non_finite_numbers )
{
    // x_i = 1 for 100,000 variables, the last one locked: with a non-finite
    // entry the iteration would run 1,000,000 steps before failing.
    constexpr quarn::index_t nb = 100000;
    const auto nan = std::numeric_limits< double >::quiet_NaN();
    const auto infinity = std::numeric_limits< double >::infinity();
    // before_system acts while variables can still be set, in_system once the regular rows are
    // filled; a case uses one and leaves the other as `nothing`.
    struct NonFiniteCase
    {
        std::string name;
        SolverSetUp before_system;
        SolverSetUp in_system;
    };
    const auto nothing = []( quarn::LinearSolver& ) {};
    const std::vector< NonFiniteCase > cases{
        { "NaN coefficient",
          nothing,
          [&]( quarn::LinearSolver& s ) {
              // Added to the 1 already at row 5, column 5, so the NaN appears in the merged entry.
              s.add_coefficient( { 5, 5, nan } );
          } },
        { "infinite right-hand side",
          nothing,
          [&]( quarn::LinearSolver& s ) { s.add_rhs( 7, infinity ); } },
        { "NaN locked value",
          [&]( quarn::LinearSolver& s ) { s.set_variable( nb - 1, nan ); },
          nothing },
        { "infinite starting value",
          [&]( quarn::LinearSolver& s ) { s.set_variable( 3, -infinity ); },
          nothing },
        { "locked column overflowing the right-hand side",
          nothing,
          [&]( quarn::LinearSolver& s )
          {
              // Each number here is finite, and so is the sum 2e300. Multiplied by the locked
              // value 1e10 it gives 2e310, above the largest double of about 1.8e308, so the
              // infinity first arises in the right-hand side.
              s.add_coefficient( { 0, nb - 1, 1e300 } );
              s.add_coefficient( { 0, nb - 1, 1e300 } );
          } },
    };
    for ( const auto& test : cases )
    {
        SCOPED_TRACE( test.name );
        quarn::LinearSolver solver{ nb };
        // Must come before test.before_system, which replaces this value in the NaN locked value
        // case.
        solver.set_variable( nb - 1, 1e10 );
        test.before_system( solver );
        solver.lock_variable( nb - 1 );
        // Read before the system is created, to be compared with what the solver returns after its
        // failure.
        const auto locked_value = solver.variable( nb - 1 );
        solver.create_system( nb );
        for ( quarn::index_t v = 0; v < nb; v++ )
        {
            solver.add_coefficient( { v, v, 1 } );
            solver.add_rhs( v, 1 );
        }
        // Runs after the regular rows, so that the infinite right-hand side replaces the 1 of row
        // 7 and is not itself replaced.
        test.in_system( solver );
        try
        {
            solver.solve();
            ADD_FAILURE() << "no exception";
        }
        catch ( const quarn::KernovaException& exception )
        {
            EXPECT_STREQ( exception.what(),
                          "[LinearSolver::solve] Solving failed" );
        }
        // A NaN is never equal to itself, so the comparison alone would fail in the NaN locked
        // value case; the second condition admits that case.
        EXPECT_TRUE( solver.variable( nb - 1 ) == locked_value ||
                     std::isnan( locked_value ) );
    }
}

namespace
{
    /// Identity plus five small random entries per row: well conditioned,
    /// 600,000 non-zeros, above the threshold of the parallel products.
    std::vector< double > solve_solver_test_random_system( int nb_threads )
    {
        constexpr quarn::index_t nb = 100000;
        // The fixed seed makes each call build the same system, so two results can differ only
        // through the thread count.
        std::mt19937 random{ 42 };
        std::uniform_int_distribution< quarn::index_t > column{ 0, nb - 1 };
        std::uniform_real_distribution< double > entry{ -0.04, 0.04 };
        std::uniform_real_distribution< double > rhs{ -1, 1 };
        quarn::LinearSolver solver{ nb };
        solver.create_system( nb );
        for ( quarn::index_t row = 0; row < nb; row++ )
        {
            solver.add_coefficient( { row, row, 1 } );
            for ( int k = 0; k < 5; k++ )
            {
                // The braces fix the order of the two draws. The five entries add up to at most
                // 0.2 in absolute value against a diagonal of 1, which keeps the matrix well
                // conditioned. Entries that fall on the same column are merged, so the final count
                // can be slightly under 600,000.
                solver.add_coefficient(
                  { row, column( random ), entry( random ) } );
            }
            solver.add_rhs( row, rhs( random ) );
        }
        omp_set_num_threads( nb_threads );
        solver.solve();
        // Above the threshold the solver leaves the thread setting alone, so the requested number
        // must still be in force after the solve.
        EXPECT_EQ( omp_get_max_threads(), nb_threads );
        std::vector< double > result( nb );
        for ( quarn::index_t v = 0; v < nb; v++ )
        {
            result[v] = solver.variable( v );
        }
        return result;
    }
} // namespace

TEST( LinearSolver, gives_the_same_bits_on_any_number_of_threads )
{
    const auto previous = omp_get_max_threads();
    const auto alone = solve_solver_test_random_system( 1 );
    const auto parallel = solve_solver_test_random_system( 4 );
    // Restored before the assertion, which returns from the test on failure and would otherwise
    // leave 4 threads set for later tests.
    omp_set_num_threads( previous );
    // Must stop the test on failure, as std::memcmp below reads alone.size() values from both
    // vectors.
    ASSERT_EQ( alone.size(), parallel.size() );
    // Comparing bytes is stricter than comparing doubles: it also tells 0.0 from -0.0 and leaves
    // no room for rounding differences.
    EXPECT_EQ( std::memcmp( alone.data(),
                            parallel.data(),
                            alone.size() * sizeof( double ) ),
               0 );
}

TEST( LinearSolver, keeps_the_thread_setting_on_small_systems )
{
    const auto previous = omp_get_max_threads();
    // The five coefficients are far below the threshold, so solve switches to one thread for a
    // while. Starting from 3 makes a missing restoration visible, as the setting would then read
    // 1.
    omp_set_num_threads( 3 );
    quarn::LinearSolver solver{ 2 };
    add_solver_test_consistent_system( solver );
    solver.solve();
    EXPECT_EQ( omp_get_max_threads(), 3 );
    omp_set_num_threads( previous );
}
