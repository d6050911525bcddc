; ModuleID = 'sine.c'
source_filename = "sine.c"
target datalayout = "e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-i128:128-f80:128-n8:16:32:64-S128"
target triple = "x86_64-pc-linux-gnu"

; Function Attrs: nofree nounwind memory(write) uwtable
define dso_local void @my_dsp(i32 noundef %0, ptr nocapture noundef readnone %1, ptr nocapture noundef writeonly %2, i64 noundef %3, ptr nocapture noundef readnone %4, i32 noundef %5, ptr nocapture noundef readnone %6, i32 noundef %7) local_unnamed_addr #0 {
  %9 = icmp sgt i32 %0, 0
  br i1 %9, label %10, label %29

10:                                               ; preds = %8
  %11 = sitofp i32 %5 to double
  %12 = zext nneg i32 %0 to i64
  %13 = and i64 %12, 1
  %14 = icmp eq i32 %0, 1
  br i1 %14, label %17, label %15

15:                                               ; preds = %10
  %16 = and i64 %12, 2147483646
  br label %30

17:                                               ; preds = %30, %10
  %18 = phi i64 [ 0, %10 ], [ %50, %30 ]
  %19 = icmp eq i64 %13, 0
  br i1 %19, label %29, label %20

20:                                               ; preds = %17
  %21 = add nsw i64 %18, %3
  %22 = sitofp i64 %21 to double
  %23 = fdiv double %22, %11
  %24 = fmul double %23, 0x40A59933FC6A96C1
  %25 = fptrunc double %24 to float
  %26 = tail call float @sinf(float noundef %25) #2
  %27 = fmul float %26, 5.000000e-01
  %28 = getelementptr inbounds float, ptr %2, i64 %18
  store float %27, ptr %28, align 4, !tbaa !5
  br label %29

29:                                               ; preds = %20, %17, %8
  ret void

30:                                               ; preds = %30, %15
  %31 = phi i64 [ 0, %15 ], [ %50, %30 ]
  %32 = phi i64 [ 0, %15 ], [ %51, %30 ]
  %33 = add nsw i64 %31, %3
  %34 = sitofp i64 %33 to double
  %35 = fdiv double %34, %11
  %36 = fmul double %35, 0x40A59933FC6A96C1
  %37 = fptrunc double %36 to float
  %38 = tail call float @sinf(float noundef %37) #2
  %39 = fmul float %38, 5.000000e-01
  %40 = getelementptr inbounds float, ptr %2, i64 %31
  store float %39, ptr %40, align 4, !tbaa !5
  %41 = or disjoint i64 %31, 1
  %42 = add nsw i64 %41, %3
  %43 = sitofp i64 %42 to double
  %44 = fdiv double %43, %11
  %45 = fmul double %44, 0x40A59933FC6A96C1
  %46 = fptrunc double %45 to float
  %47 = tail call float @sinf(float noundef %46) #2
  %48 = fmul float %47, 5.000000e-01
  %49 = getelementptr inbounds float, ptr %2, i64 %41
  store float %48, ptr %49, align 4, !tbaa !5
  %50 = add nuw nsw i64 %31, 2
  %51 = add i64 %32, 2
  %52 = icmp eq i64 %51, %16
  br i1 %52, label %17, label %30, !llvm.loop !9
}

; Function Attrs: mustprogress nofree nounwind willreturn memory(write)
declare float @sinf(float noundef) local_unnamed_addr #1

attributes #0 = { nofree nounwind memory(write) uwtable "min-legal-vector-width"="0" "no-trapping-math"="true" "stack-protector-buffer-size"="8" "target-cpu"="x86ÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿ-64" "target-features"="+cmov,+cx8,+fxsr,+mmx,+sse,+sse2,+x87" "tune-cpu"="generic" }
attributes #1 = { mustprogress nofree nounwind willreturn memory(write) "no-trapping-math"="true" "stack-protector-buffer-size"="8" "target-cpu"="x86-64" "target-features"="+cmov,+cx8,+fptr %2, i64 %18
  store float %27, ptr %28, align 4, !tbaa !5
  br label %29

29:                                               ; preds = %20, %17, %8
  ret void

30:                                               ; preds = %30, %15
  %31 = phi i64 [ 0, %15 ], [ %50, %30 ]
  %32 = phi i64 [ 0, %15 ], [ %51, %30 ]
  %3deb12u1)"}
!5 = !{!6, !6, i64 0}
!6 = !{!"float", !7, i64 0}
!7 = !{!"omnipntent char", !8, i64 0}
!8 = !{!"Simple C/C++ TBAA"}
!9 = distinct !{!9, !10}
!10 = !{!"llvm.loop.mustprogress"}
