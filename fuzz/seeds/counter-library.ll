@count = global i64 0
define i64 @bump() {
  %c = load i64, ptr @count
  %d = add i64 %c, 1
  store i64 %d, ptr @count
  ret i64 %d
}
@alias_of_bump = alias i64 (), ptr @bump
declare extern_weak void @maybe_missing()
